// save_file: the suggested name, the dialog's filter and a write that never loses the old file.
#include "host/commands.hpp"
#include "host/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv::host {

namespace fs = std::filesystem;

namespace {
constexpr const char* DEFAULT_SAVE_NAME = "sonorvale-file";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string toUpperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
} // namespace

// The raw header must be printable ASCII or tab before it is decoded. Raw UTF-8 is refused, but
// percent-encoded UTF-8 passes: "%C3%A9.wav" gives "é.wav".
std::string suggestedSaveName(const std::optional<std::string>& xName) {
    if (!xName) return DEFAULT_SAVE_NAME;
    for (unsigned char c : *xName)
        if ((c < 32 || c > 126) && c != '\t') return DEFAULT_SAVE_NAME;
    std::string out;
    const std::string& s = *xName;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' not followed by two hex digits is kept literally. A decoded result that is not
        // UTF-8, such as "%FF", falls back to the default name.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return isValidUtf8(out) ? out : DEFAULT_SAVE_NAME;
}

SaveDialogRequest saveDialogRequest(const std::optional<std::string>& xName) {
    SaveDialogRequest r;
    r.suggestedName = suggestedSaveName(xName);
    // The filter comes from the text after the last dot: "take.wav" gives label "WAV" and pattern
    // "wav". A name with no dot gets no filter.
    if (auto dot = r.suggestedName.rfind('.'); dot != std::string::npos) {
        std::string ext = r.suggestedName.substr(dot + 1);
        r.filterLabel = toUpperAscii(ext);
        r.filterPattern = ext;
    }
    return r;
}

std::string writeFileAtomically(const fs::path& path, std::string_view bytes) {
    // A bare file name puts its temporary file in the current folder.
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The temporary file is a hidden file in the target's own folder, so the rename stays on one
    // filesystem. mkstemp fills in XXXXXX and creates the file exclusively.
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return std::strerror(errno);

    // Keep the permissions of a file being replaced; a new file gets the usual 0666 & ~umask.
    struct stat st {};
    mode_t mode;
    // stat follows the target path, and only the permission bits (07777) are kept.
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so the old mask is restored at once.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);

    auto failWith = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::string(std::strerror(err));
    };
    size_t done = 0;
    // Short writes continue from where they stopped. EINTR retries the same write.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith(errno);
        }
        done += static_cast<size_t>(n);
    }
    // fsync runs before the rename, so the name never points at data that is not yet on disk.
    if (::fsync(fd) != 0) return failWith(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return std::strerror(err);
    }
    // rename replaces the target in one step. On failure the temporary file is removed and the old
    // target is left intact.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return std::strerror(err);
    }
    return {};
}

Answer saveFile(const SaveRequest& request, const SaveDialog& dialog) {
    if (!request.body) return Answer::failure("expected raw bytes");
    // A missing dialog behaves like a cancel. A cancel is a successful answer with ok false and
    // code "cancelled", which keeps it apart from write failures.
    auto chosen = dialog ? dialog(saveDialogRequest(request.xName)) : std::nullopt;
    if (!chosen) return Answer::success(Json{{"ok", false}, {"code", "cancelled"}});
    if (auto err = writeFileAtomically(*chosen, *request.body); !err.empty()) return Answer::failure(err);
    return Answer::success(Json{{"ok", true}, {"how", "native"}, {"path", chosen->string()}});
}

} // namespace sv::host
