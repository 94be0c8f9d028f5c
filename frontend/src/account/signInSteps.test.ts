import { describe, expect, it } from "vitest";
import { canSubmit, previousStep, type SignInFields, type SignInStep } from "./signInSteps";

const fields = (f: Partial<SignInFields>): SignInFields => ({
  email: "",
  password: "",
  code: "",
  ...f,
});

describe("canSubmit", () => {
  const cases: [SignInStep, Partial<SignInFields>, boolean, boolean][] = [
    // The e-mail is judged trimmed but never trimmed for sending.
    ["email", { email: "  player@example.test " }, false, true],
    ["email", { email: " \t " }, false, false],
    ["email", { email: "a@b.c" }, true, false],
    // A password of spaces is a password.
    ["password", { password: "  " }, false, true],
    ["password", { password: "", email: "a@b.c" }, false, false],
    ["otp", { code: " 123456 " }, false, true],
    ["otp", { code: "   " }, false, false],
  ];
  it.each(cases)("%s %o busy=%s", (step, f, busy, expected) => {
    expect(canSubmit(step, fields(f), busy)).toBe(expected);
  });
});

describe("previousStep", () => {
  it.each([
    ["otp", "password"],
    ["password", "email"],
  ] as const)("%s goes back to %s", (from, to) => expect(previousStep(from)).toBe(to));
});
