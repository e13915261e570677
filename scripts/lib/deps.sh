# Installs the Debian packages that building and testing vel_service need, when missing.
# Sourced by scripts/test and scripts/demo.

VEL_PACKAGES=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  zlib1g-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-dbf
  tinyproxy libcurl4-openssl-dev
  dpkg-dev lintian
  wixl msitools
  g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine wine64 locales
)

# The Windows build's tests run under Wine with a Russian locale, so that the OEM code page is
# 866 as on the clinics' systems.
vel_russian_locale() {
  if locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then sudo="sudo"; fi
  $sudo localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
}

vel_install_packages() {
  local missing=()
  local package
  for package in "${VEL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
      return 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
