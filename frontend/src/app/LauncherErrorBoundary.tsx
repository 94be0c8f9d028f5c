import { Component, type ErrorInfo, type ReactNode } from "react";
import { errorText } from "./errorText";

interface State {
  error: unknown;
  failed: boolean;
}

// Russian in both languages: the text table may be what failed.
export class LauncherErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[LauncherErrorBoundary]", error, info.componentStack);
  }

  private retry = () => this.setState({ error: null, failed: false });

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full min-h-screen flex-col items-center justify-center gap-4 bg-kestran-bg p-8 text-center text-sm text-kestran-text">
        <h1 className="text-lg font-semibold text-kestran-neon">KESTRAN Launcher</h1>
        <p className="max-w-[28rem] text-kestran-muted">
          Интерфейс остановился из‑за ошибки. Откройте консоль (F12) или обновите страницу.
        </p>
        <pre className="max-w-[36rem] overflow-auto rounded border border-kestran-border bg-black/40 p-3 text-left text-xs text-[#fca5a5]">
          {errorText(this.state.error)}
        </pre>
        <button
          type="button"
          onClick={this.retry}
          className="rounded border border-kestran-neon/50 px-4 py-2 text-kestran-neon"
        >
          Повторить
        </button>
      </div>
    );
  }
}
