# Installs the Debian packages that building and testing vel_service need, when missing.
# Sourced by scripts/test and scripts/demo.

VEL_PACKAGES=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  zlib1g-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-dbf
  tinyproxy libcurl4-openssl-dev
  dpkg-dev lintian
  wixl msitools wine
)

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
