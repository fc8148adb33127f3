# Build-time settings. The defaults are placeholders for development builds; a release build
# passes the real values on the cmake command line.
set(ZELMOR_PRODUCTION_PANEL_HOST "panel.zelmor.example" CACHE STRING "Host name of the production customer panel")
set(ZELMOR_STAGING_PANEL_HOST "staging.zelmor.example" CACHE STRING "Host name of the staging customer panel")
set(ZELMOR_LEGACY_CUSTOMER_DOMAIN "legacy-zelmor.example" CACHE STRING "Registrable legacy customer domain; it and every host below it are refused")
set(ZELMOR_ADMIN_ORIGIN "https://admin.zelmor.example" CACHE STRING "Origin of the maker's administration service (panel codes, update checks)")
set(ZELMOR_ROOT_KEYS "" CACHE STRING "Built-in bootstrap root keys: key-id:base64url Ed25519 public key, separated by ',' (key-id=key;… is read too)")
set(ZELMOR_UPDATE_PROJECT_ID "zelmor-desktop" CACHE STRING "Project identifier of the customer update service")
set(ZELMOR_APP_VERSION "1.0.0+4" CACHE STRING "Application version as reported to servers")
set(ZELMOR_WEB_MAP_BASE "https://www.openstreetmap.org" CACHE STRING "Secure base address of the public web map that place links open")
set(ZELMOR_MAP_TILE_SERVER "https://tile.openstreetmap.org" CACHE STRING "Base address of the map tile server (tiles at /{z}/{x}/{y}.png)")
set(ZELMOR_ENVIRONMENT "prod" CACHE STRING "Environment name reported to servers")
option(ZELMOR_RELEASE_TRUST "Trust only build-time root keys and CAs (ignore ZELMOR_EXTRA_* from the environment)" OFF)
