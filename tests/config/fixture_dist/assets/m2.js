export const m2 = 2;
