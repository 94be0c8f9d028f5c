import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n/LocaleProvider";
import { SignInForm } from "./SignInForm";

const fake = vi.hoisted(() => ({
  configured: true,
  passwordSignIn: vi.fn(),
  verifyEmailCode: vi.fn(),
  refreshAuthSession: vi.fn(),
  createLaunchExchange: vi.fn(),
  fetchProfile: vi.fn(),
}));
vi.mock("./backend", () => ({ backend: fake, NOT_CONFIGURED: "Supabase env not configured" }));

const session = (email: string | null, confirmed: boolean) => ({
  access_token: "at",
  refresh_token: "rt",
  user: { email, email_confirmed_at: confirmed ? "2026-01-01T00:00:00Z" : null },
});

function renderForm() {
  const onSignedIn = vi.fn();
  render(
    <LocaleProvider>
      <SignInForm onSignedIn={onSignedIn} />
    </LocaleProvider>,
  );
  return onSignedIn;
}

const submit = () => screen.getByRole("button", { name: /ДАЛЕЕ|ВОЙТИ|ПОДТВЕРДИТЬ/ });
const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

beforeEach(() => {
  fake.configured = true;
  for (const fn of [fake.passwordSignIn, fake.verifyEmailCode]) fn.mockReset();
});

describe("SignInForm", () => {
  it("signs in with the password as typed and hands on the session", async () => {
    fake.passwordSignIn.mockResolvedValue(session("player@example.test", true));
    const onSignedIn = renderForm();
    expect(submit()).toHaveTextContent("ДАЛЕЕ");
    expect(submit()).toBeDisabled();
    type("Email", "   ");
    expect(submit()).toBeDisabled();
    type("Email", "player@example.test");
    screen.getByLabelText("Email").focus();
    fireEvent.submit(screen.getByLabelText("Email").closest("form")!);
    // Nothing is sent for the e-mail step.
    expect(fake.passwordSignIn).not.toHaveBeenCalled();
    expect(submit()).toHaveTextContent("ВОЙТИ");
    // Typing goes on in the password field.
    expect(screen.getByLabelText("Пароль")).toHaveFocus();
    expect(submit()).toBeDisabled();
    type("Пароль", " correct horse ");
    // Enter in the field submits the form.
    fireEvent.submit(screen.getByLabelText("Пароль").closest("form")!);
    await waitFor(() =>
      expect(onSignedIn).toHaveBeenCalledWith({
        accessToken: "at",
        refreshToken: "rt",
        email: "player@example.test",
      }),
    );
    expect(fake.passwordSignIn).toHaveBeenCalledWith("player@example.test", " correct horse ");
  });

  it("moves an unconfirmed address to the code step and confirms with the code as typed", async () => {
    fake.passwordSignIn.mockResolvedValue(session("new@example.test", false));
    fake.verifyEmailCode.mockResolvedValue(session(null, true));
    const onSignedIn = renderForm();
    type("Email", "new@example.test");
    fireEvent.click(submit());
    type("Пароль", "pw");
    fireEvent.click(submit());
    await screen.findByLabelText("Код из письма (6 цифр)");
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(fake.verifyEmailCode).not.toHaveBeenCalled();
    expect(screen.getByLabelText("Код из письма (6 цифр)")).toHaveAttribute("maxlength", "10");
    type("Код из письма (6 цифр)", " 123456 ");
    fireEvent.click(submit());
    // The session carries no e-mail: the typed one stands in.
    await waitFor(() =>
      expect(onSignedIn).toHaveBeenCalledWith({
        accessToken: "at",
        refreshToken: "rt",
        email: "new@example.test",
      }),
    );
    expect(fake.verifyEmailCode).toHaveBeenCalledWith("new@example.test", " 123456 ");
  });

  it.each([
    [
      "no session from the password step",
      "password",
      () => fake.passwordSignIn.mockResolvedValue(null),
      "no session",
    ],
    [
      "the service refusing the password",
      "password",
      () => fake.passwordSignIn.mockRejectedValue(new Error("Invalid login credentials")),
      "Invalid login credentials",
    ],
    ["a thrown non-error", "password", () => fake.passwordSignIn.mockRejectedValue("boom"), "boom"],
    [
      "no session from the code step",
      "otp",
      () => fake.verifyEmailCode.mockResolvedValue(null),
      "otp failed",
    ],
    [
      "the service refusing the code",
      "otp",
      () => fake.verifyEmailCode.mockRejectedValue(new Error("Token has expired or is invalid")),
      "Token has expired or is invalid",
    ],
  ])("shows %s and keeps the step", async (_name, step, arrange, message) => {
    fake.passwordSignIn.mockResolvedValue(session("new@example.test", false));
    arrange();
    const onSignedIn = renderForm();
    type("Email", "new@example.test");
    fireEvent.click(submit());
    type("Пароль", "pw");
    fireEvent.click(submit());
    if (step === "otp") {
      await screen.findByLabelText("Код из письма (6 цифр)");
      type("Код из письма (6 цифр)", "000000");
      fireEvent.click(submit());
    }
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(
      screen.getByLabelText(step === "otp" ? "Код из письма (6 цифр)" : "Пароль"),
    ).toBeInTheDocument();
    expect(submit()).toBeEnabled();
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it("blocks a second submit while the first is running", async () => {
    let finish!: (v: unknown) => void;
    fake.passwordSignIn.mockReturnValue(new Promise((r) => (finish = r)));
    renderForm();
    type("Email", "a@b.c");
    fireEvent.click(submit());
    type("Пароль", "pw");
    fireEvent.click(submit());
    await waitFor(() => expect(submit()).toBeDisabled());
    fireEvent.click(submit());
    expect(fake.passwordSignIn).toHaveBeenCalledTimes(1);
    finish(null);
    expect(await screen.findByRole("alert")).toHaveTextContent("no session");
  });

  it("walks Back step by step and keeps what was typed", async () => {
    fake.passwordSignIn.mockResolvedValue(session("new@example.test", false));
    renderForm();
    expect(screen.queryByRole("button", { name: "Назад" })).toBeNull();
    type("Email", "new@example.test");
    fireEvent.click(submit());
    type("Пароль", "secret");
    fireEvent.click(submit());
    await screen.findByLabelText("Код из письма (6 цифр)");
    type("Код из письма (6 цифр)", "12");
    fireEvent.click(screen.getByRole("button", { name: "Назад" }));
    expect(screen.getByLabelText("Пароль")).toHaveValue("secret");
    fireEvent.click(screen.getByRole("button", { name: "Назад" }));
    expect(screen.getByLabelText("Email")).toHaveValue("new@example.test");
    fireEvent.click(submit());
    fireEvent.click(submit());
    await screen.findByLabelText("Код из письма (6 цифр)");
    expect(screen.getByLabelText("Код из письма (6 цифр)")).toHaveValue("12");
  });

  it("toggles the password between hidden and shown", () => {
    renderForm();
    type("Email", "a@b.c");
    fireEvent.click(submit());
    const field = screen.getByLabelText("Пароль");
    expect(field).toHaveAttribute("type", "password");
    expect(field).toHaveAttribute("autocomplete", "current-password");
    fireEvent.click(screen.getByRole("button", { name: "Показать" }));
    expect(field).toHaveAttribute("type", "text");
    expect(screen.getByRole("button", { name: "Скрыть" })).toHaveAttribute("title", "Скрыть");
  });

  it("opens the forgot-password page in the browser", async () => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    renderForm();
    type("Email", "a@b.c");
    fireEvent.click(submit());
    fireEvent.click(screen.getByRole("button", { name: "Забыли пароль?" }));
    await waitFor(() =>
      expect(open).toHaveBeenCalledWith(
        "https://www.example.invalid/auth/forgot",
        "_blank",
        "noopener,noreferrer",
      ),
    );
  });

  it("shows the build notice instead of the form without a key", () => {
    fake.configured = false;
    renderForm();
    const note = screen.getByRole("note");
    expect(note).toHaveTextContent(
      "Лаунчер собран без ключей Supabase. Нужен release build с файлом .env (см. scripts/build-release).",
    );
    expect(screen.queryByLabelText("Email")).toBeNull();
  });
});
