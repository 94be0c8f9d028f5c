export const m4 = 4;
