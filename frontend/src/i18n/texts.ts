import { NEWS_SITE_HOST, UPDATE_FEED_BUCKET } from "../config";

export type Lang = "ru" | "en";

// Both halves carry every key in the same order; there is no fallback between them.
export interface Texts {
  navHome: string;
  navGame: string;
  navNovira: string;
  navProfile: string;
  navSettings: string;
  servers: string;
  install: string;
  update: string;
  play: string;
  downloading: string;
  verifying: string;
  running: string;
  maintenance: string;
  pickFolder: string;
  buildLine: (version: string, build: number | string) => string;
  manifestLoading: string;
  manifestErr: (message: string) => string;
  manifestInstallBlocked: string;
  pause: string;
  resume: string;
  email: string;
  password: string;
  otp: string;
  next: string;
  signIn: string;
  confirm: string;
  back: string;
  forgotPassword: string;
  showPassword: string;
  hidePassword: string;
  lang: string;
  newsTitle: string;
  newsLead: string;
  newsOpenSite: string;
  newsLoading: string;
  newsFeedErr: (message: string) => string;
  newsFeedErrNetwork: string;
  newsFeedErrParse: string;
  newsFeedErrApiMissing: string;
  newsFeedErrUpstream: string;
  newsReadMore: string;
  noviraLead: string;
  noviraOpenChat: string;
  settingsGamePath: string;
  settingsVersion: string;
  settingsChangeInstallFolder: string;
  settingsAutostart: string;
  settingsHideOnPlay: string;
  settingsVerifyIntegrity: string;
  settingsVerifyNoPath: string;
  settingsVerifyOk: (checked: number) => string;
  settingsVerifyFail: (mismatched: number) => string;
  launcherUpdaterDns: string;
  launcherUpdaterMissing: string;
  launcherUpdateBanner: string;
  launcherUpdateBannerReady: string;
  launcherUpgradeNow: string;
  launcherNotNow: string;
  launcherLearnMore: string;
  launcherLater: string;
  launcherUpdateModalTitle: string;
  launcherUpdateModalBody: string;
  /** The new version comes first, but the text shows the current one first. */
  launcherUpdateVersion: (newVersion: string, currentVersion: string) => string;
  launcherDiscoverLink: string;
  launcherGameSafeNote: string;
  launcherUpgradeWait: string;
  launcherUpgradeProgressTitle: string;
  launcherUpgradeDownloading: string;
  launcherReadyInstallTitle: string;
  launcherReadyInstallBody: string;
  launcherInstall: string;
  launcherUpgradeInstallingTitle: string;
  launcherUpgradeInstallingHint: string;
  launcherUpdaterCurrent: string;
  launcherUpdaterCheck: string;
  migrationWelcomeTitle: string;
  migrationWelcomeBody: string;
  migrationStart: string;
  migrationVersionLabel: (version: string) => string;
  migrationUninstallTitle: string;
  migrationUninstallLead: string;
  migrationUninstallWhenRemoving: string;
  migrationUninstallBullets: readonly string[];
  migrationUninstallButton: string;
  migrationCheckingTitle: string;
  migrationCheckingHint: string;
  migrationCheckFailed: string;
  migrationStepOf: (step: number, count: number) => string;
  migrationRemovingTitle: string;
  migrationTransferTitle: string;
  migrationTransferTitleReady: string;
  migrationTransferBody: string;
  migrationTransferBodyNoLegacy: string;
  migrationContinue: string;
  migrationReplayWizard: string;
  migrationPreviewToastTitle: string;
  migrationPreviewToastBody: string;
  migrationPreviewToastHint: string;
  migrationLeaveFeedback: string;
  profileCheckingSession: string;
  profilePlayer: string;
  profileCrystalsPaid: string;
  profileCrystalsFree: string;
  profilePlatformVantryNote: string;
  profileSignOut: string;
}

const host = NEWS_SITE_HOST;
const bucket = UPDATE_FEED_BUCKET;

const ru: Texts = {
  navHome: "HOME",
  navGame: "GAME",
  navNovira: "NOVIRA AI",
  navProfile: "PROFILE",
  navSettings: "SETTINGS",
  servers: "Серверы",
  install: "УСТАНОВИТЬ",
  update: "ОБНОВИТЬ",
  play: "ИГРАТЬ",
  downloading: "ЗАГРУЗКА",
  verifying: "ПРОВЕРКА ФАЙЛОВ…",
  running: "ИГРА ЗАПУЩЕНА…",
  maintenance: "ТЕХРАБОТЫ",
  pickFolder: "Выбрать папку установки",
  buildLine: (version, build) => `Сборка ${version} (#${build})`,
  manifestLoading: "Загрузка манифеста…",
  manifestErr: (message) => `Манифест: ${message}`,
  manifestInstallBlocked:
    "Установка и обновление недоступны, пока сервер не опубликует билд. Локальная игра в выбранной папке — кнопка ИГРАТЬ, если клиент уже установлен.",
  pause: "Пауза",
  resume: "Продолжить",
  email: "Email",
  password: "Пароль",
  otp: "Код из письма (6 цифр)",
  next: "ДАЛЕЕ",
  signIn: "ВОЙТИ",
  confirm: "ПОДТВЕРДИТЬ",
  back: "Назад",
  forgotPassword: "Забыли пароль?",
  showPassword: "Показать",
  hidePassword: "Скрыть",
  lang: "Язык",
  newsTitle: "Новости KESTRAN",
  newsLead: `Список синхронизируется со страницей ${host}/news — без отдельного API в манифесте.`,
  newsOpenSite: `Открыть ${host}/news`,
  newsLoading: "Загрузка ленты…",
  newsFeedErr: (message) => `Лента с сервера недоступна (${message}).`,
  newsFeedErrNetwork: `Не удалось открыть /api/news. На Vercel нужен redeploy с папкой launcher/api; пока нажмите «Открыть ${host}/news».`,
  newsFeedErrParse:
    "Сервер ответил, но статьи не распознаны. Откройте новости на сайте — разметка могла измениться.",
  newsFeedErrApiMissing: `JSON-лента в манифесте пустая — лаунчер читает ${host}/news. Если карточек нет, откройте сайт кнопкой выше.`,
  newsFeedErrUpstream: `Прокси новостей не смог загрузить ${host}. Попробуйте позже или откройте сайт вручную.`,
  newsReadMore: "Подробнее",
  noviraLead: "Нейро-компаньон KESTRAN. Чат открывается в браузере.",
  noviraOpenChat: "Открыть чат Novira AI",
  settingsGamePath: "Путь игры",
  settingsVersion: "Версия",
  settingsChangeInstallFolder: "Сменить папку установки",
  settingsAutostart: "Автозапуск лаунчера",
  settingsHideOnPlay: "Сворачивать при запуске игры",
  settingsVerifyIntegrity: "Проверить целостность файлов",
  settingsVerifyNoPath: "Сначала выберите папку установки игры.",
  settingsVerifyOk: (checked) => `Целостность OK (${checked} файлов).`,
  settingsVerifyFail: (mismatched) => `Не совпало файлов: ${mismatched}.`,
  launcherUpdaterDns: `Сервер обновлений недоступен (DNS/CDN). Self-update появится после публикации launcher/latest.json на ${bucket}.`,
  launcherUpdaterMissing:
    "Файл launcher/latest.json на CDN ещё не опубликован или закрыт. Лаунчер актуален или обновите MSI вручную.",
  launcherUpdateBanner: "Доступна новая версия KESTRAN Launcher.",
  launcherUpdateBannerReady: "Обновление лаунчера скачано и готово к установке.",
  launcherUpgradeNow: "ОБНОВИТЬ",
  launcherNotNow: "НЕ СЕЙЧАС",
  launcherLearnMore: "ПОДРОБНЕЕ",
  launcherLater: "ПОЗЖЕ",
  launcherUpdateModalTitle: "Готова новая версия лаунчера",
  launcherUpdateModalBody:
    "Мы выпустили обновлённый KESTRAN Launcher. Установка займёт около минуты.",
  launcherUpdateVersion: (newVersion, currentVersion) => `Версия ${currentVersion} → ${newVersion}`,
  launcherDiscoverLink: "Что нового в лаунчере",
  launcherGameSafeNote: "Установленная игра остаётся на месте — повторно качать клиент не нужно.",
  launcherUpgradeWait: "Подождите",
  launcherUpgradeProgressTitle: "Обновление KESTRAN Launcher",
  launcherUpgradeDownloading: "Загрузка новой версии…",
  launcherReadyInstallTitle: "Готово к установке",
  launcherReadyInstallBody:
    "Новая версия лаунчера скачана. Нажмите «УСТАНОВИТЬ», чтобы завершить обновление.",
  launcherInstall: "УСТАНОВИТЬ",
  launcherUpgradeInstallingTitle: "Установка нового KESTRAN Launcher",
  launcherUpgradeInstallingHint: "Установка… это может занять несколько минут.",
  launcherUpdaterCurrent: "Лаунчер актуален",
  launcherUpdaterCheck: "Проверить обновление лаунчера",
  migrationWelcomeTitle: "Программа запуска Ostrandel стала лучше",
  migrationWelcomeBody:
    "Вас ожидают более быстрый интерфейс, установка и обновление KESTRAN в один клик и встроенный вход в аккаунт.",
  migrationStart: "Начать",
  migrationVersionLabel: (version) => `P ${version}`,
  migrationUninstallTitle: "Удаление старой программы запуска Ostrandel",
  migrationUninstallLead:
    "Чтобы использовать новую программу запуска Ostrandel, нужно удалить предыдущую сборку лаунчера.",
  migrationUninstallWhenRemoving: "При удалении:",
  migrationUninstallBullets: [
    "Установленная игра KESTRAN остаётся в выбранной папке — повторно качать клиент не нужно.",
    "Если старая программа запуска открыта, она будет закрыта.",
    "Windows может запросить разрешение администратора.",
    "В процессе обновления лаунчер может перезапуститься; прогресс показывается в этом окне.",
    "Ярлыки на рабочем столе и в меню «Пуск» будут указывать на новую версию.",
  ],
  migrationUninstallButton: "Удалить",
  migrationCheckingTitle: "Проверяю предыдущую версию установки",
  migrationCheckingHint: "Ищем в Windows прежнюю программу запуска Ostrandel…",
  migrationCheckFailed:
    "Не удалось проверить предыдущую установку. Можно продолжить; при необходимости удалите старый лаунчер вручную через «Параметры Windows».",
  migrationStepOf: (step, count) => `Шаг ${step} из ${count}`,
  migrationRemovingTitle: "Удаление старой программы запуска",
  migrationTransferTitle: "Перенос завершён",
  migrationTransferTitleReady: "Готово",
  migrationTransferBody:
    "Старая программа запуска Ostrandel была удалена. Установленные файлы игры остаются на диске и доступны в новом лаунчере.",
  migrationTransferBodyNoLegacy:
    "Предыдущая версия лаунчера не обнаружена — повторное удаление не требуется. Установленные файлы игры на диске не затрагиваются и доступны в этом лаунчере.",
  migrationContinue: "Продолжить",
  migrationReplayWizard:
    "Показать приветствие мастера снова (удаление — только если прошлый раз сорвалось)",
  migrationPreviewToastTitle: "Вы используете новую версию KESTRAN Launcher",
  migrationPreviewToastBody:
    "Сообщайте об ошибках или предложениях — кнопка «Оставить отзыв» внизу окна.",
  migrationPreviewToastHint:
    "Нажмите, чтобы узнать, что изменилось в каждой версии (сайт Ostrandel).",
  migrationLeaveFeedback: "Оставить отзыв",
  profileCheckingSession: "Проверка сессии…",
  profilePlayer: "Игрок",
  profileCrystalsPaid: "Платные кристаллы",
  profileCrystalsFree: "Бесплатные кристаллы",
  profilePlatformVantryNote: "Steam / Epic / VK Play — статусы через Vantry (профильный API)",
  profileSignOut: "Выйти",
};

const en: Texts = {
  navHome: "HOME",
  navGame: "GAME",
  navNovira: "NOVIRA AI",
  navProfile: "PROFILE",
  navSettings: "SETTINGS",
  servers: "Servers",
  install: "INSTALL",
  update: "UPDATE",
  play: "PLAY",
  downloading: "DOWNLOADING",
  verifying: "VERIFYING FILES…",
  running: "RUNNING…",
  maintenance: "MAINTENANCE",
  pickFolder: "Choose install folder",
  buildLine: (version, build) => `Build ${version} (#${build})`,
  manifestLoading: "Loading manifest…",
  manifestErr: (message) => `Manifest: ${message}`,
  manifestInstallBlocked:
    "Install and update stay disabled until the server publishes a build. If the game is already in your folder, use PLAY.",
  pause: "Pause",
  resume: "Resume",
  email: "Email",
  password: "Password",
  otp: "Email code (6 digits)",
  next: "NEXT",
  signIn: "SIGN IN",
  confirm: "CONFIRM",
  back: "Back",
  forgotPassword: "Forgot password?",
  showPassword: "Show",
  hidePassword: "Hide",
  lang: "Language",
  newsTitle: "KESTRAN News",
  newsLead: `Synced from ${host}/news — no separate manifest feed required.`,
  newsOpenSite: `Open ${host}/news`,
  newsLoading: "Loading feed…",
  newsFeedErr: (message) => `Server feed unavailable (${message}).`,
  newsFeedErrNetwork: `Could not reach /api/news. Redeploy Vercel with launcher/api enabled, or use Open ${host}/news.`,
  newsFeedErrParse:
    "The feed responded but no articles were parsed. Open the site — the HTML layout may have changed.",
  newsFeedErrApiMissing: `The manifest JSON feed is empty — the launcher reads ${host}/news. If cards are missing, use the button above.`,
  newsFeedErrUpstream: `The news proxy could not load ${host}. Try again later or open the site manually.`,
  newsReadMore: "Read more",
  noviraLead: "KESTRAN AI companion. Chat opens in your browser.",
  noviraOpenChat: "Open Novira AI chat",
  settingsGamePath: "Game path",
  settingsVersion: "Version",
  settingsChangeInstallFolder: "Change install folder",
  settingsAutostart: "Launch launcher on Windows startup",
  settingsHideOnPlay: "Minimize when the game starts",
  settingsVerifyIntegrity: "Verify file integrity",
  settingsVerifyNoPath: "Choose the game install folder first.",
  settingsVerifyOk: (checked) => `Integrity OK (${checked} files).`,
  settingsVerifyFail: (mismatched) => `Mismatched files: ${mismatched}.`,
  launcherUpdaterDns: `Update server unreachable (DNS/CDN). Self-update works after launcher/latest.json is published on ${bucket} bucket.`,
  launcherUpdaterMissing:
    "launcher/latest.json is not on the CDN yet or is private. You are up to date, or reinstall the MSI manually.",
  launcherUpdateBanner: "A new KESTRAN Launcher is available.",
  launcherUpdateBannerReady:
    "The launcher update has finished downloading and is ready to install.",
  launcherUpgradeNow: "UPGRADE NOW",
  launcherNotNow: "NOT NOW",
  launcherLearnMore: "LEARN MORE",
  launcherLater: "LATER",
  launcherUpdateModalTitle: "A new KESTRAN Launcher is ready",
  launcherUpdateModalBody:
    "We’ve shipped an improved KESTRAN Launcher. Upgrading takes about a minute.",
  launcherUpdateVersion: (newVersion, currentVersion) =>
    `Version ${currentVersion} → ${newVersion}`,
  launcherDiscoverLink: "Discover what’s new",
  launcherGameSafeNote:
    "Your installed game stays exactly where it is — nothing needs to be downloaded again.",
  launcherUpgradeWait: "Please wait",
  launcherUpgradeProgressTitle: "Upgrading KESTRAN Launcher",
  launcherUpgradeDownloading: "Downloading the new launcher…",
  launcherReadyInstallTitle: "Ready to install",
  launcherReadyInstallBody: "The new launcher has finished downloading and is ready to install.",
  launcherInstall: "INSTALL",
  launcherUpgradeInstallingTitle: "Upgrading to the new KESTRAN Launcher",
  launcherUpgradeInstallingHint: "Installing… this can take a few minutes.",
  launcherUpdaterCurrent: "Launcher is up to date",
  launcherUpdaterCheck: "Check for launcher updates",
  migrationWelcomeTitle: "The Ostrandel Launcher just got better",
  migrationWelcomeBody:
    "Expect a faster UI, one-click KESTRAN install and updates, and built-in account sign-in.",
  migrationStart: "Get started",
  migrationVersionLabel: (version) => `P ${version}`,
  migrationUninstallTitle: "Removing the old Ostrandel Launcher",
  migrationUninstallLead:
    "To use the new Ostrandel Launcher, you need to remove the previous launcher build.",
  migrationUninstallWhenRemoving: "When uninstalling:",
  migrationUninstallBullets: [
    "Your installed KESTRAN game files stay in the folder you chose — no re-download required.",
    "If the old launcher is running, it will be closed.",
    "Windows may ask for administrator permission.",
    "The launcher may restart during the upgrade; progress is shown in this window.",
    "Desktop and Start menu shortcuts will point to the new version.",
  ],
  migrationUninstallButton: "Uninstall",
  migrationCheckingTitle: "Checking for a previous installation",
  migrationCheckingHint: "Looking for an older Ostrandel Launcher on this PC…",
  migrationCheckFailed:
    "We couldn’t verify the previous installation. You can continue; uninstall the old launcher manually in Windows Settings if needed.",
  migrationStepOf: (step, count) => `Step ${step} of ${count}`,
  migrationRemovingTitle: "Removing the old launcher",
  migrationTransferTitle: "Transfer complete",
  migrationTransferTitleReady: "You’re all set",
  migrationTransferBody:
    "The old Ostrandel Launcher was removed. Your game files are still on disk and available in the new launcher.",
  migrationTransferBodyNoLegacy:
    "No previous launcher was found, so nothing needed to be removed. Your game files are unchanged and available in this launcher.",
  migrationContinue: "Continue",
  migrationReplayWizard:
    "Show the welcome screens again (Uninstall only if the last attempt failed)",
  migrationPreviewToastTitle: "You're using the new KESTRAN Launcher from Ostrandel",
  migrationPreviewToastBody: "Report issues or suggestions using the Leave feedback button.",
  migrationPreviewToastHint: "Click to see what changed in each version on our site.",
  migrationLeaveFeedback: "Leave feedback",
  profileCheckingSession: "Checking session…",
  profilePlayer: "Player",
  profileCrystalsPaid: "Paid crystals",
  profileCrystalsFree: "Free crystals",
  profilePlatformVantryNote: "Steam / Epic / VK Play — linked via Vantry (profile API)",
  profileSignOut: "Sign out",
};

export const TEXTS: Readonly<Record<Lang, Texts>> = { ru, en };
