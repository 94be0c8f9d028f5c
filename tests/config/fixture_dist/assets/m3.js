export const m3 = 3;
