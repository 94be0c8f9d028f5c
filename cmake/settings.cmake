# Build settings: addresses and keys the launcher is built with. Defaults point at
# reserved example hosts, or at 127.0.0.1, so a default build never reaches a real service.
set(KESTRAN_DEFAULT_MANIFEST_URL "https://project.example.invalid/functions/v1/launcher-manifest"
    CACHE STRING "Built-in launcher manifest endpoint")
set(KESTRAN_DEFAULT_DIRECTORY_URL "http://127.0.0.1:8080"
    CACHE STRING "Built-in game directory server address")
set(KESTRAN_NEWS_PAGE_URL "https://news.example.invalid/news"
    CACHE STRING "Built-in public news page")
set(KESTRAN_UPDATE_FEED_URL "https://kestran-updates.objects.example.invalid/launcher/latest.json"
    CACHE STRING "Launcher update feed")
set(KESTRAN_FIREWALL_PROGRAM "" CACHE STRING
    "Linux only: program run with the firewall rule arguments (empty: no firewall step)")
set(KESTRAN_POWERSHELL_PROGRAM "" CACHE STRING
    "Linux only: PowerShell program for the legacy launcher script (empty: none)")
# Public half of the key that signs launcher updates (minisign public-key file, base64).
# No default: a build without one refuses every update. The tests sign with their own key.
set(KESTRAN_UPDATER_PUBKEY "" CACHE STRING "Updater public key")
if(KESTRAN_UPDATER_PUBKEY STREQUAL "")
  message(WARNING "KESTRAN_UPDATER_PUBKEY is not set: this build refuses every launcher update")
endif()
# VITE_ settings of the embedded front end, as a list of NAME=VALUE (frontend/src/config.ts
# names them). Empty: the front end's own defaults.
set(KESTRAN_FRONTEND_ENV "" CACHE STRING "Build settings of the embedded front end (NAME=VALUE;...)")
option(KESTRAN_DEV_FRONTEND
       "Development builds: load the front end from its development server instead of the embedded assets" OFF)
