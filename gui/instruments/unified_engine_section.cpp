// Options → "Audio & display": "Synth engine (live playing)", Classic or Auto, with what it means
// for the current Synthesis patch.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/synth/unified.hpp"
#include "core/store/store.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/texts.hpp"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// A heading, a Classic/Auto choice row, an explanation and a status line. The choice is written to
// the store, and the section redraws whenever the store reports a change to the engine key or to
// "patch".
class UnifiedEngineSection final : public QWidget {
  public:
    explicit UnifiedEngineSection(Shell& shell) : store_(shell.store()) {
        setObjectName("svUEngineSection");
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* title = label(UENGINE_HEADING);
        title->setProperty("heading", true);
        lay->addWidget(title);
        // Classic is index 0 and Auto is index 1. The chosen handler stores true only for index 1,
        // and refresh maps a stored true back to index 1.
        row_ = new ChoiceRow({{UENGINE_CLASSIC, "svUEngine_classic"}, {UENGINE_AUTO, "svUEngine_auto"}});
        row_->setObjectName("svUEngine");
        connect(row_, &ChoiceRow::chosen, this, [this](int i) { store_.set(UENGINE_KEY, i == 1); });
        lay->addWidget(row_);
        auto* explain = label(UENGINE_EXPLAIN);
        explain->setObjectName("svUEngineText");
        explain->setWordWrap(true);
        explain->setProperty("muted", true);
        lay->addWidget(explain);
        status_ = plainLabel({});
        status_->setObjectName("svUEngineStatus");
        status_->setWordWrap(true);
        lay->addWidget(status_);
        refresh();
        // The store callback checks this QPointer, so a change reported after the section is
        // destroyed does nothing.
        QPointer<UnifiedEngineSection> self(this);
        listener_ = store_.onChange([self](const std::string& key) {
            if (self && (key == UENGINE_KEY || key == "patch")) self->refresh();
        });
    }
    // Drops the listener id that onChange returned, so the store no longer calls into this
    // section.
    ~UnifiedEngineSection() override { store_.removeListener(listener_); }

  private:
    // A desktop computer starts on Classic; a stored choice always wins.
    void refresh() {
        // Any stored value other than exactly JSON true shows Classic, and so does a missing key,
        // whose default is false.
        row_->setCurrent(store_.get(UENGINE_KEY, false) == Json(true) ? 1 : 0);
        const Json stored = store_.get("patch", nullptr);
        // With no stored patch, or a stored value that is not a JSON object, the status describes
        // INIT_PATCH instead.
        const Patch p = stored.is_object() ? fromJson(stored) : INIT_PATCH;
        status_->setText(tx(QString::fromStdString(uEngineStatus(p))));
    }

    Store& store_;
    ChoiceRow* row_;
    QLabel* status_;
    uint64_t listener_ = 0;
};

// Registers a factory under the "audio" group; each call builds a fresh section for the given
// shell.
const RegisterOptionsSection unifiedEngineSection{
    {"audio", "Audio & display", [](Shell& s) -> QWidget* { return new UnifiedEngineSection(s); }, 60}};

} // namespace
} // namespace sv::gui
