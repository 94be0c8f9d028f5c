export const m1 = 1;
