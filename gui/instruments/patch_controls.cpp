// Patch-bound controls write straight into the current patch and report each edit once.
#include "gui/instruments/patch_controls.hpp"

#include "core/audio/patch/patch_paths.hpp"
#include "core/instruments/controls.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/util/number.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <cmath>

namespace sv::gui {

namespace {
// Double-click on a slider that is centred on zero sets it to zero.
class ZeroOnDoubleClick final : public QObject {
  public:
    // The filter is a child of the slider, so it is deleted along with it.
    ZeroOnDoubleClick(QSlider* s, std::function<void()> fn) : QObject(s), fn_(std::move(fn)) {
        s->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // Other events pass through untouched. A double-click is consumed after fn_ runs, so the
        // slider never sees it.
        if (e->type() != QEvent::MouseButtonDblClick) return false;
        fn_();
        return true;
    }

  private:
    std::function<void()> fn_;
};
} // namespace

PatchCtls::PatchCtls(PatchController& pc, std::function<void(const std::string&)> structural, QObject* parent)
    : QObject(parent), pc_(pc), structural_(std::move(structural)) {}

// Linear values are clamped, then counted in whole steps from min, rounded half up. With min 0,
// step 0.01 and v 0.255, that is 25.5, giving position 26. Log controls go through logSliderPos
// instead.
int PatchCtls::toPos(const CtlSpec& s, double v) {
    if (s.log) return logSliderPos(v, s.min, s.max);
    return static_cast<int>(roundHalfUp((clamp(v, s.min, s.max) - s.min) / s.step));
}

double PatchCtls::fromPos(const CtlSpec& s, int pos) {
    if (s.log) return logSliderValue(pos, s.min, s.max);
    // Whole steps from the minimum, cleaned of binary noise so 0.1 + 0.2 reads as 0.3.
    const double v = s.min + pos * s.step;
    // For example, min 0.02, step 0.01 and position 3 give about 0.05, and the rounding removes
    // the stray low digits.
    return linearSliderValue(std::round(v * 1e9) / 1e9, s.step);
}

QWidget* PatchCtls::ctl(const CtlSpec& spec) {
    auto* row = new QWidget;
    row->setObjectName("svCtl");
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto* name = label(spec.label, row);
    name->setMinimumWidth(78);
    name->setProperty("muted", true);
    auto* s = new QSlider(Qt::Horizontal, row);
    // A linear range of 0 to 1 by 0.01 gives positions 0 to 100; log sliders always have LOG_STEPS
    // positions.
    s->setRange(0, spec.log ? LOG_STEPS : toPos(spec, spec.max));
    s->setMinimumWidth(90);
    // The spec is copied onto the slider as properties, so it can be read from the widget alone.
    s->setProperty("path", QString::fromStdString(spec.path));
    s->setProperty("min", spec.min);
    s->setProperty("max", spec.max);
    s->setProperty("step", spec.step);
    s->setProperty("log", spec.log);
    s->setProperty("label", spec.label);
    s->setAccessibleName(spec.label);
    auto* out = new QLabel(row);
    out->setObjectName("svReadOut");
    out->setMinimumWidth(64);
    out->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(name);
    lay->addWidget(s, 1);
    lay->addWidget(out);

    // Handlers address their entry by index, not by pointer, because sliders_ may reallocate as
    // more controls are added.
    const size_t at = sliders_.size();
    sliders_.push_back({spec, s, out});
    // gen is the generation at creation. After clear() bumps gen_, this readout update does
    // nothing, because the entry at that index no longer belongs to it.
    const auto show = [this, at, gen = gen_](double v) {
        if (gen != gen_) return;
        const auto& e = sliders_[at];
        if (e.readOut)
            e.readOut->setText(QString::fromStdString(e.spec.fmt ? e.spec.fmt(v) : fmtPlain(v, 2)));
    };
    // A path that has no number in the patch starts at spec.min.
    const double v = pathNumber(pc_.patch(), spec.path).value_or(spec.min);
    // The position is set before valueChanged is connected, so building a control never writes to
    // the patch.
    s->setValue(toPos(spec, v));
    show(v);
    connect(s, &QSlider::valueChanged, this, [this, at, show, gen = gen_](int pos) {
        // A slider of panels that were rebuilt away no longer speaks for the patch.
        if (refreshing_ || gen != gen_) return;
        const auto& e = sliders_[at];
        const double v = fromPos(e.spec, pos);
        setPathNumber(pc_.edit(), e.spec.path, v);
        show(v);
        pc_.patchChanged();
        // For changes that are not drags (keys, wheel, clicks on the track), committed is reported
        // on each change. A drag reports once, through sliderReleased below.
        if (committed && e.slider && !e.slider->isSliderDown()) committed(e.spec.path);
    });
    connect(s, &QSlider::sliderReleased, this, [this, at, gen = gen_] {
        if (gen == gen_ && committed) committed(sliders_[at].spec.path);
    });
    // Only for ranges that straddle zero. setValue goes through valueChanged, so zeroing writes to
    // the patch like a user move does.
    if (spec.min < 0 && spec.max > 0) new ZeroOnDoubleClick(s, [s, spec] { s->setValue(toPos(spec, 0)); });
    return row;
}

std::vector<CtlSpec> PatchCtls::specs() const {
    std::vector<CtlSpec> out;
    for (const auto& e : sliders_)
        if (e.slider) out.push_back(e.spec);
    return out;
}

Json PatchCtls::current(const std::string& path) const {
    if (auto t = pathText(pc_.patch(), path)) return *t;
    // Text is checked before number; a path with neither gives null.
    if (auto n = pathNumber(pc_.patch(), path)) return jsNum(*n);
    return nullptr;
}

void PatchCtls::write(const std::string& path, const Json& value, bool structural) {
    // Booleans are stored as 1 or 0. Other JSON types write nothing, but the change is still
    // reported.
    if (value.is_string())
        setPathText(pc_.edit(), path, value.get<std::string>());
    else if (value.is_number())
        setPathNumber(pc_.edit(), path, value.get<double>());
    else if (value.is_boolean())
        setPathNumber(pc_.edit(), path, value.get<bool>() ? 1 : 0);
    pc_.patchChanged();
    // Every choice on the same path is re-checked, since one path can have both buttons and a box.
    for (auto& c : choices_)
        if (c.path == path) showChoice(c);
    // The structural callback runs last, after the patch and the choices are up to date.
    if (structural && structural_) structural_(path);
}

void PatchCtls::showChoice(Choice& c) {
    const Json cur = current(c.path);
    const auto same = [&](const Json& v) {
        // Numbers are compared as doubles, so an option of 1 matches a stored 1.0 whichever JSON
        // number kind each holds.
        if (v.is_number() && cur.is_number()) return v.get<double>() == cur.get<double>();
        return v == cur;
    };
    for (size_t i = 0; i < c.buttons.size(); ++i)
        if (c.buttons[i]) c.buttons[i]->setChecked(same(c.options[i].value));
    if (c.box) {
        // The blocker keeps the box from emitting while it is being synced. If several options
        // match, the last one wins; if none match, the box keeps its index.
        const QSignalBlocker block(c.box);
        for (size_t i = 0; i < c.options.size(); ++i)
            if (same(c.options[i].value)) c.box->setCurrentIndex(static_cast<int>(i));
    }
}

QWidget* PatchCtls::segCtl(const std::string& path, const std::vector<SegOption>& options, bool structural) {
    auto* row = new QWidget;
    row->setObjectName("svSeg");
    auto* lay = new FlowLayout(row, 4, 4);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    Choice c{path, options, {}, nullptr};
    for (const auto& o : options) {
        auto* b = button(o.label, row);
        b->setCheckable(true);
        b->setProperty("seg", true);
        b->setProperty("path", QString::fromStdString(path));
        group->addButton(b);
        lay->addWidget(b);
        c.buttons.emplace_back(b);
        connect(b, &QPushButton::clicked, this, [this, path, value = o.value, structural] {
            // A numeric current value makes the chosen option numeric.
            Json v = value;
            // On a path that holds a number, a string option such as "0.5" is written as the
            // number 0.5. A string that is not wholly a number stays a string.
            if (current(path).is_number() && v.is_string()) {
                const std::string s = v.get<std::string>();
                char* end = nullptr;
                const double d = std::strtod(s.c_str(), &end);
                if (end && *end == '\0' && !s.empty()) v = jsNum(d);
            }
            write(path, v, structural);
        });
    }
    choices_.push_back(std::move(c));
    showChoice(choices_.back());
    return row;
}

QWidget* PatchCtls::selCtl(const std::string& path, const std::vector<SegOption>& options,
                           const QString& text, bool structural) {
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    if (!text.isEmpty()) {
        auto* l = label(text, row);
        l->setProperty("muted", true);
        l->setMinimumWidth(78);
        lay->addWidget(l);
    }
    auto* box = new QComboBox(row);
    box->setProperty("path", QString::fromStdString(path));
    for (const auto& o : options)
        addItem(box, o.label);
    lay->addWidget(box, 1);
    choices_.push_back({path, options, {}, box});
    showChoice(choices_.back());
    // activated fires only on user choices, so showChoice's index changes never loop back into
    // write.
    connect(box, &QComboBox::activated, this, [this, path, options, structural](int i) {
        if (i >= 0 && i < static_cast<int>(options.size()))
            write(path, options[static_cast<size_t>(i)].value, structural);
    });
    return row;
}

void PatchCtls::refreshCtls() {
    // refreshing_ stops the valueChanged handlers from writing the same values back and reporting
    // changes while the sliders move to match the patch.
    refreshing_ = true;
    for (auto& e : sliders_) {
        if (!e.slider) continue;
        const double v = pathNumber(pc_.patch(), e.spec.path).value_or(e.spec.min);
        e.slider->setValue(toPos(e.spec, v));
        if (e.readOut)
            e.readOut->setText(QString::fromStdString(e.spec.fmt ? e.spec.fmt(v) : fmtPlain(v, 2)));
    }
    for (auto& c : choices_)
        showChoice(c);
    refreshing_ = false;
}

void PatchCtls::clear() {
    // Bumping gen_ disarms every handler made for the old controls, because their widgets may
    // still exist and emit signals.
    ++gen_;
    sliders_.clear();
    choices_.clear();
}

QSlider* PatchCtls::slider(const std::string& path) const {
    for (const auto& e : sliders_)
        if (e.spec.path == path && e.slider) return e.slider;
    return nullptr;
}

QLabel* PatchCtls::readOut(const std::string& path) const {
    for (const auto& e : sliders_)
        if (e.spec.path == path && e.readOut) return e.readOut;
    return nullptr;
}

// The value goes through toPos, so it is clamped and rounded to a step. If the position changes,
// the normal valueChanged path writes, shows and reports it as a user move would. Returns false
// when no live slider has the path.
bool PatchCtls::setFromUser(const std::string& path, double value) {
    for (const auto& e : sliders_)
        if (e.spec.path == path && e.slider) {
            e.slider->setValue(toPos(e.spec, value));
            return true;
        }
    return false;
}

} // namespace sv::gui
