import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n/LocaleProvider";
import { installShellStub } from "../test/shellStub";
import { ProfilePanel } from "./ProfilePanel";

const fake = vi.hoisted(() => ({
  configured: true,
  passwordSignIn: vi.fn(),
  verifyEmailCode: vi.fn(),
  refreshAuthSession: vi.fn(),
  createLaunchExchange: vi.fn(),
  fetchProfile: vi.fn(),
}));
vi.mock("./backend", () => ({ backend: fake, NOT_CONFIGURED: "Supabase env not configured" }));

const session = (
  access: string,
  refresh: string,
  email: string | null = "player@example.test",
) => ({
  access_token: access,
  refresh_token: refresh,
  user: { email, email_confirmed_at: "2026-01-01T00:00:00Z" },
});

// App's part: the signed-in state outlives the panel, which comes and goes with its tab.
const seen: { accessToken: string | null; email: string }[] = [];
const app = () => seen[seen.length - 1]!;
function Harness({ initialToken = null as string | null }) {
  const [accessToken, setAccessToken] = useState(initialToken);
  const [email, setEmail] = useState("");
  const [shown, setShown] = useState(true);
  seen.push({ accessToken, email });
  return (
    <LocaleProvider>
      <button onClick={() => setShown((v) => !v)}>toggle</button>
      {shown && (
        <ProfilePanel
          accessToken={accessToken}
          email={email}
          onAccessToken={setAccessToken}
          onEmail={setEmail}
        />
      )}
    </LocaleProvider>
  );
}
const reopen = () => {
  fireEvent.click(screen.getByText("toggle"));
  fireEvent.click(screen.getByText("toggle"));
};

function credentialStore(initial: string | null) {
  let token = initial;
  const shell = installShellStub({
    get_stored_auth_token: () => token,
    store_auth_token: ({ refreshToken }: Record<string, unknown>) => {
      token = refreshToken as string;
      return null;
    },
    clear_auth_token: () => {
      token = null;
      return null;
    },
  });
  return { shell, stored: () => token };
}

beforeEach(() => {
  fake.configured = true;
  for (const fn of Object.values(fake)) if (typeof fn === "function") fn.mockReset();
});

describe("ProfilePanel", () => {
  it("restores from the stored token, keeps the renewed token and shows the card", async () => {
    const store = credentialStore("rt-old");
    fake.refreshAuthSession.mockResolvedValue(session("at-1", "rt-new"));
    fake.fetchProfile.mockResolvedValue({ shortId: "48213", crystalsPaid: 120, crystalsFree: 35 });
    render(<Harness />);
    expect(screen.getByText("Проверка сессии…")).toBeInTheDocument();
    await screen.findByTestId("profile-card");
    expect(fake.refreshAuthSession).toHaveBeenCalledWith("rt-old");
    expect(fake.fetchProfile).toHaveBeenCalledWith("at-1");
    expect(app()).toEqual({ accessToken: "at-1", email: "player@example.test" });
    expect(screen.getByTestId("profile-email")).toHaveTextContent("player@example.test");
    await waitFor(() => expect(screen.getByTestId("profile-id")).toHaveTextContent("ID 48213"));
    expect(screen.getByTestId("crystals-paid")).toHaveTextContent("120");
    expect(screen.getByTestId("crystals-free")).toHaveTextContent("35");
    expect(
      screen.getByText("Steam / Epic / VK Play — статусы через Vantry (профильный API)"),
    ).toBeInTheDocument();
    expect(store.stored()).toBe("rt-new");
  });

  it("signs in through the form, stores the refresh token, then loads the card", async () => {
    const store = credentialStore(null);
    fake.passwordSignIn.mockResolvedValue(session("at-2", "rt-2", null));
    fake.fetchProfile.mockResolvedValue({ crystalsPaid: 0 });
    render(<Harness />);
    fireEvent.change(await screen.findByLabelText("Email"), {
      target: { value: "p@example.test" },
    });
    fireEvent.click(screen.getByRole("button", { name: "ДАЛЕЕ" }));
    fireEvent.change(screen.getByLabelText("Пароль"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "ВОЙТИ" }));
    await screen.findByTestId("profile-card");
    expect(screen.getByTestId("profile-email")).toHaveTextContent("p@example.test");
    await waitFor(() => expect(fake.fetchProfile).toHaveBeenCalledWith("at-2"));
    expect(store.stored()).toBe("rt-2");
    expect(store.shell.invoke).toHaveBeenCalledWith("store_auth_token", { refreshToken: "rt-2" });
    await waitFor(() => expect(screen.getByTestId("crystals-paid")).toHaveTextContent("0"));
    expect(screen.getByTestId("crystals-free")).toHaveTextContent("—");
    expect(screen.queryByTestId("profile-id")).toBeNull();
  });

  it("signs in for the page only, without a card, when the token cannot be stored", async () => {
    installShellStub({
      get_stored_auth_token: null,
      store_auth_token: () => {
        throw "credential store: locked";
      },
    });
    fake.passwordSignIn.mockResolvedValue(session("at-3", "rt-3"));
    render(<Harness />);
    fireEvent.change(await screen.findByLabelText("Email"), {
      target: { value: "p@example.test" },
    });
    fireEvent.click(screen.getByRole("button", { name: "ДАЛЕЕ" }));
    fireEvent.change(screen.getByLabelText("Пароль"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "ВОЙТИ" }));
    await screen.findByTestId("profile-card");
    expect(app().accessToken).toBe("at-3");
    expect(fake.fetchProfile).not.toHaveBeenCalled();
    expect(screen.getByTestId("crystals-paid")).toHaveTextContent("—");
  });

  it("shows Player and dashes for a card without a profile", async () => {
    credentialStore("rt");
    fake.refreshAuthSession.mockResolvedValue(session("at", "rt", null));
    fake.fetchProfile.mockResolvedValue(null);
    render(<Harness />);
    await screen.findByTestId("profile-card");
    expect(screen.getByTestId("profile-email")).toHaveTextContent("Игрок");
    expect(screen.getByTestId("crystals-paid")).toHaveTextContent("—");
    expect(screen.getByTestId("crystals-free")).toHaveTextContent("—");
    expect(screen.queryByTestId("profile-id")).toBeNull();
  });

  it("signs out: the token is cleared and the form shows at the e-mail step next time", async () => {
    const store = credentialStore("rt");
    fake.refreshAuthSession.mockResolvedValue(session("at", "rt"));
    fake.fetchProfile.mockResolvedValue({ shortId: "1", crystalsPaid: 1, crystalsFree: 2 });
    render(<Harness />);
    fireEvent.click(await screen.findByRole("button", { name: "Выйти" }));
    await screen.findByLabelText("Email");
    expect(store.stored()).toBeNull();
    expect(app()).toEqual({ accessToken: null, email: "" });
    reopen();
    await screen.findByLabelText("Email");
    expect(fake.refreshAuthSession).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "ДАЛЕЕ" })).toBeInTheDocument();
  });

  it("stays signed in when the token cannot be cleared", async () => {
    installShellStub({
      get_stored_auth_token: "rt",
      clear_auth_token: () => {
        throw "credential store: locked";
      },
    });
    fake.refreshAuthSession.mockResolvedValue(session("at", "rt"));
    fake.fetchProfile.mockResolvedValue(null);
    render(<Harness />);
    fireEvent.click(await screen.findByRole("button", { name: "Выйти" }));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByTestId("profile-card")).toBeInTheDocument();
    expect(app().accessToken).toBe("at");
  });

  it("leaves a refused token in place and shows the form", async () => {
    const store = credentialStore("rt-dead");
    fake.refreshAuthSession.mockRejectedValue(
      new Error("Invalid Refresh Token: Refresh Token Not Found"),
    );
    render(<Harness />);
    await screen.findByLabelText("Email");
    expect(store.stored()).toBe("rt-dead");
    expect(store.shell.invoke).not.toHaveBeenCalledWith("clear_auth_token", expect.anything());
  });

  it("keeps an earlier sign-in when a later restore fails", async () => {
    credentialStore("rt-dead");
    fake.refreshAuthSession.mockRejectedValue(new Error("network"));
    render(<Harness initialToken="at-earlier" />);
    await screen.findByTestId("profile-card");
    expect(app().accessToken).toBe("at-earlier");
  });

  it("changes nothing when the restore ends after the panel is gone", async () => {
    credentialStore("rt");
    let finish!: (v: unknown) => void;
    fake.refreshAuthSession.mockReturnValue(new Promise((r) => (finish = r)));
    render(<Harness />);
    fireEvent.click(screen.getByText("toggle"));
    finish(session("at-late", "rt-late"));
    await new Promise((r) => setTimeout(r, 20));
    expect(app().accessToken).toBeNull();
    expect(fake.fetchProfile).not.toHaveBeenCalled();
  });

  it("asks nothing without a configured service and shows the notice", async () => {
    fake.configured = false;
    const store = credentialStore("rt");
    render(<Harness />);
    await screen.findByRole("note");
    expect(store.shell.invoke).not.toHaveBeenCalled();
  });
});
