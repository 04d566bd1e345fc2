// The program's version, build number, variant and the maker's addresses.
#pragma once

#include <QString>

namespace sv::gui {

inline constexpr const char* APP_VERSION = "2.0.0";
inline constexpr const char* APP_BUILD = "70";
// The native program always has its host commands.
inline constexpr const char* APP_VARIANT = "desktop";
inline constexpr const char* CONTACT_URL = "https://sonorvale.org/contact";
inline constexpr const char* DONATE_URL = "https://sonorvale.org/donate";

// The commit the program was built from ("?" when unknown).
QString buildFingerprint();
// "Sonorvale 2.0.0 · build 70 · desktop · fingerprint …"
QString versionLine();
// The About & licences text shown in Options and on the splash screen: what this version has, and
// the libraries it is built with (licenceText).
QString aboutText();
QString licenceText();

} // namespace sv::gui
