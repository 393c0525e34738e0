# Debian packages the project needs, by purpose. Sourced by setup.sh, which installs them without
# their Recommends: each one the program or the tests need at run time is named here instead.

# Building the native host.
KELO_APT_BUILD=(
  build-essential cmake ninja-build pkg-config git
  libboost1.81-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libicu-dev
  libsodium-dev libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libgtest-dev libgmock-dev libpng-dev ca-certificates
)

# Running the program. The web view's media: the GStreamer plugins with which it records and
# plays voice and video notes (base, good), the codecs (libav, bad), the OpenGL elements its
# video sink uses (gl) and Mesa's drivers, software ones included, for its GL compositing. TLS
# for the page's requests goes through glib-networking with the system's certificates. The
# colour emoji font draws the reactions and emoji; the MIME database lets GLib tell the types
# of files dropped or picked.
KELO_APT_RUN=(
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-gl libgl1-mesa-dri
  glib-networking ca-certificates
  fonts-noto-color-emoji shared-mime-info
)

# Running the tests: the loopback-only namespace, the window under Xvfb (with the clipboard and
# the desktop's link hand-over), test servers and tools, and clang with its sanitizer and
# libFuzzer runtimes for the fuzz targets.
KELO_APT_TEST=(
  iproute2 util-linux clang-format
  xvfb xauth openbox xdotool x11-utils webkit2gtk-driver openssl nghttp2-server minisign
  xclip libglib2.0-bin xdg-utils
  dbus-daemon gnome-keyring python3-nacl chromium
  python3-gi gir1.2-gtk-3.0
  clang libclang-rt-14-dev
  zbar-tools
)
