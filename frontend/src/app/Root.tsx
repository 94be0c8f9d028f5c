import { LocaleProvider } from "../i18n/LocaleProvider";
import { LauncherUpdateProvider } from "../update/LauncherUpdateProvider";
import { App } from "./App";
import { LauncherErrorBoundary } from "./LauncherErrorBoundary";

// The providers sit outside the boundary, so they outlive its error screen.
export function Root() {
  return (
    <LocaleProvider>
      <LauncherUpdateProvider>
        <LauncherErrorBoundary>
          <App />
        </LauncherErrorBoundary>
      </LauncherUpdateProvider>
    </LocaleProvider>
  );
}
