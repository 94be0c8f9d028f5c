export const m6 = 6;
