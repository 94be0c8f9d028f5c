export type SignInStep = "email" | "password" | "otp";

export interface SignInFields {
  email: string;
  password: string;
  code: string;
}

/** Spaces count as typed; only an empty e-mail or code after trimming holds the form back. */
export function canSubmit(step: SignInStep, fields: SignInFields, busy: boolean): boolean {
  if (busy) return false;
  switch (step) {
    case "email":
      return fields.email.trim() !== "";
    case "password":
      return fields.password !== "";
    case "otp":
      return fields.code.trim() !== "";
  }
}

export function previousStep(step: SignInStep): SignInStep {
  return step === "otp" ? "password" : "email";
}
