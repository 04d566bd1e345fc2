// The seam where "Send to" rows plug in.
#include "gui/widgets/send_group.hpp"

namespace sv::gui {

namespace {
SendGroupFactory& factory() {
    static SendGroupFactory fn;
    return fn;
}
} // namespace

void setSendGroupFactory(SendGroupFactory fn) {
    factory() = std::move(fn);
}

QWidget* sendGroup(ClipMaker make, const QString& label, QWidget* parent) {
    return factory() ? factory()(std::move(make), label, parent) : nullptr;
}

} // namespace sv::gui
