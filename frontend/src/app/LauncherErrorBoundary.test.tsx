import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { LauncherErrorBoundary } from "./LauncherErrorBoundary";

let alwaysThrow = false;

function Fragile() {
  const [count, setCount] = useState(0);
  const [boom, setBoom] = useState(false);
  if (boom || alwaysThrow) throw new Error("render exploded at step " + count);
  return (
    <div>
      <p>count {count}</p>
      <button onClick={() => setCount((c) => c + 1)}>inc</button>
      <button onClick={() => setBoom(true)}>explode</button>
    </div>
  );
}

function renderBoundary() {
  return render(
    <LauncherErrorBoundary>
      <Fragile />
    </LauncherErrorBoundary>,
  );
}

describe("LauncherErrorBoundary", () => {
  it("shows the error screen, logs the error with its component stack, and remounts on retry", () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    renderBoundary();
    fireEvent.click(screen.getByText("inc"));
    fireEvent.click(screen.getByText("inc"));
    fireEvent.click(screen.getByText("explode"));

    expect(screen.getByRole("heading", { name: "KESTRAN Launcher" })).toBeInTheDocument();
    expect(
      screen.getByText(
        "Интерфейс остановился из\u2011за ошибки. Откройте консоль (F12) или обновите страницу.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("render exploded at step 2").tagName).toBe("PRE");

    const entry = consoleError.mock.calls.find((c) => c[0] === "[LauncherErrorBoundary]");
    expect(entry?.[1]).toEqual(new Error("render exploded at step 2"));
    expect(entry?.[2]).toEqual(expect.stringContaining("Fragile"));

    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    // A fresh mount: the earlier state is gone.
    expect(screen.getByText("count 0")).toBeInTheDocument();
  });

  it("comes back when the error does", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    alwaysThrow = true;
    try {
      renderBoundary();
      expect(screen.getByText("render exploded at step 0")).toBeInTheDocument();
      fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
      expect(screen.getByRole("button", { name: "Повторить" })).toBeInTheDocument();
      alwaysThrow = false;
      fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
      expect(screen.getByText("count 0")).toBeInTheDocument();
    } finally {
      alwaysThrow = false;
    }
  });

  it("shows a thrown non-error value as text", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function ThrowsText(): never {
      throw "plain text failure";
    }
    render(
      <LauncherErrorBoundary>
        <ThrowsText />
      </LauncherErrorBoundary>,
    );
    expect(screen.getByText("plain text failure")).toBeInTheDocument();
  });
});
