import { fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LanguageSwitch } from "./LanguageSwitch";
import { useLocale } from "./localeContext";
import { LocaleProvider } from "./LocaleProvider";

function Probe() {
  const { lang, s } = useLocale();
  return (
    <p data-testid="probe">
      {lang}:{s.servers}
    </p>
  );
}

function renderWithSwitch() {
  return render(
    <LocaleProvider>
      <LanguageSwitch />
      <Probe />
    </LocaleProvider>,
  );
}

describe("LocaleProvider", () => {
  it.each([
    ["en", "en:Servers"],
    ["ru", "ru:Серверы"],
    ["EN", "ru:Серверы"],
    ["de", "ru:Серверы"],
    ["", "ru:Серверы"],
    [null, "ru:Серверы"],
  ])("stored %j starts as %s", (stored, shown) => {
    if (stored !== null) localStorage.setItem("kestran.lang", stored);
    renderWithSwitch();
    expect(screen.getByTestId("probe")).toHaveTextContent(shown);
  });

  it("reads the stored language only once", () => {
    renderWithSwitch();
    localStorage.setItem("kestran.lang", "en");
    fireEvent.click(screen.getByRole("button", { name: "RU" }));
    expect(screen.getByTestId("probe")).toHaveTextContent("ru:Серверы");
  });

  it("stores the choice and switches every reader", () => {
    renderWithSwitch();
    fireEvent.click(screen.getByRole("button", { name: "EN" }));
    expect(localStorage.getItem("kestran.lang")).toBe("en");
    expect(screen.getByTestId("probe")).toHaveTextContent("en:Servers");
    expect(screen.getByRole("button", { name: "EN" })).toHaveAttribute("aria-pressed", "true");
  });

  it("writes again when the current language is pressed", () => {
    renderWithSwitch();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    fireEvent.click(screen.getByRole("button", { name: "RU" }));
    expect(setItem).toHaveBeenCalledWith("kestran.lang", "ru");
    expect(screen.getByTestId("probe")).toHaveTextContent("ru:Серверы");
  });

  it("keeps the language when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const { result } = renderHook(() => useLocale(), { wrapper: LocaleProvider });
    expect(() => result.current.setLang("en")).toThrow("denied");
    // Through the switch too: the failed press leaves every text as it was.
    vi.spyOn(console, "error").mockImplementation(() => {});
    const swallow = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", swallow);
    try {
      renderWithSwitch();
      fireEvent.click(screen.getByRole("button", { name: "EN" }));
    } finally {
      window.removeEventListener("error", swallow);
    }
    expect(screen.getByTestId("probe")).toHaveTextContent("ru:Серверы");
    expect(result.current.lang).toBe("ru");
  });

  it("starts in Russian when storage cannot even be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    renderWithSwitch();
    expect(screen.getByTestId("probe")).toHaveTextContent("ru:Серверы");
  });

  it("refuses readers outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("LocaleProvider missing");
  });
});

describe("LanguageSwitch", () => {
  it("is a labelled group of RU | EN", () => {
    renderWithSwitch();
    expect(screen.getByRole("group", { name: "Language" })).toHaveTextContent("RU|EN");
  });
});
