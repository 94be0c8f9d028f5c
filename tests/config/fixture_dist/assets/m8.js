export const m8 = 8;
