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
# The default is the test key in tests/fixtures; release builds set their own.
set(KESTRAN_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUUyRTk0ODI0QzgzREQxMQpSV1FSM1lOTWdwUXVYcXhENjZtd2N1a1NmeExpZ2JRVXgxQWt1b2JOQ1JIU3BHNjRQTDJJMGtGawo="
    CACHE STRING "Updater public key")
option(KESTRAN_DEV_FRONTEND
       "Development builds: load the front end from its development server instead of the embedded assets" OFF)
