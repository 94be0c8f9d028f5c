export const m5 = 5;
