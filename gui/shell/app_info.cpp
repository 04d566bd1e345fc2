// The program's version, build number, variant and the maker's addresses.
#include "gui/shell/app_info.hpp"

#include "gui/shell/tabs.hpp"
#include "gui/widgets/texts.hpp"

#include <QStringList>

#ifndef SV_BUILD_FINGERPRINT
// Without the build define, the fingerprint reads "?".
#define SV_BUILD_FINGERPRINT "?"
#endif

namespace sv::gui {

QString buildFingerprint() { return QStringLiteral(SV_BUILD_FINGERPRINT); }

QString versionLine() {
    // The parts are joined with " · ", e.g. "Sonorvale 2.0.0 · build 70 · desktop · fingerprint
    // ?".
    return QStringLiteral("Sonorvale ") + APP_VERSION + QStringLiteral(" · build ") + APP_BUILD +
           QStringLiteral(" · ") + APP_VARIANT + QStringLiteral(" · fingerprint ") + buildFingerprint();
}

QString aboutText() {
    // Names only the tabs this build has.
    QStringList tabs;
    // One translated label for each tab key this build has.
    for (const auto& key : tabKeys()) tabs << tx(QString::fromUtf8(tabDef(key)->label));
    // With no tabs the "This version has" sentence is left out entirely.
    const QString has = tabs.isEmpty() ? QString() : tx(" This version has: ") + tabs.join(QStringLiteral(", ")) + ".";
    // The licence paragraph follows after a blank line and is translated as well.
    return tx("Sonorvale is a music workstation for learning and making music on your own computer.") + has +
           tx(" Everything you make is saved on this computer and nowhere else.") + QStringLiteral("\n\n") +
           tx(licenceText());
}

QString licenceText() {
    // A fixed text; aboutText passes it through tx.
    return QStringLiteral(
        "Sonorvale is built with Qt (LGPL 3), RtAudio and RtMidi (MIT-style licences), SQLite (public "
        "domain), nlohmann/json (MIT), zlib (zlib licence), libsndfile (LGPL 2.1), SoX Resampler "
        "(LGPL 2.1), FFTW (GPL 2 or later) and CLI11 (BSD 3-clause). Each library keeps its own "
        "copyright and licence; their texts are installed with the libraries themselves.");
}

} // namespace sv::gui
