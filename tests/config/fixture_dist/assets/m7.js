export const m7 = 7;
