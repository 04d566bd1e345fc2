// Voice editor of the Drum Synth.
#include "gui/instruments/drum_voice_editor.hpp"

#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/util/random.hpp"
#include "gui/instruments/module_grid.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace sv::gui {

namespace {

// Scrolling the page never edits a value: the wheel works only with focus.
class ParamSlider final : public QSlider {
  public:
    // Strong focus lets a click or Tab give the slider focus, which wheelEvent requires before it
    // accepts the wheel. The 0..DS_SLIDER_MAX range is the position space that dsSliderPos and
    // dsSliderValue convert to and from.
    explicit ParamSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
        setFocusPolicy(Qt::StrongFocus);
        setRange(0, DS_SLIDER_MAX);
        setMinimumWidth(70);
    }

  protected:
    // An ignored wheel event goes on to the parent widgets, so a scroll area around the editor
    // scrolls instead of the value changing.
    void wheelEvent(QWheelEvent* e) override {
        if (hasFocus())
            QSlider::wheelEvent(e);
        else
            e->ignore();
    }
};

} // namespace

// Builds three stacked parts: the controls (a wrapping head plus the slider grid), the Classic
// note with its copy button, and the choke box. It then wires the handlers and calls refresh(). No
// slider rows are made here; refresh() builds them on its first call because sliders_ is still
// empty.
DrumVoiceEditor::DrumVoiceEditor(DrumKitState& state, Hooks hooks, QWidget* parent)
    : QWidget(parent), state_(state), hooks_(std::move(hooks)) {
    setObjectName("svDrumEditor");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    controls_ = new QWidget(this);
    auto* cv = new QVBoxLayout(controls_);
    cv->setContentsMargins(0, 0, 0, 0);
    // The head wraps on narrow windows: the voice name, the model picker with its label, then
    // the three buttons, each group kept whole.
    auto* headBox = new QWidget(controls_);
    auto* head = new FlowLayout(headBox, 10, 6);
    voiceLabel_ = new QLabel(headBox);
    voiceLabel_->setObjectName("svDrumVoiceName");
    head->addWidget(voiceLabel_);
    auto* modelBox = new QWidget(headBox);
    auto* mh = new QHBoxLayout(modelBox);
    mh->setContentsMargins(0, 0, 0, 0);
    mh->addWidget(label("model", modelBox));
    model_ = new QComboBox(modelBox);
    model_->setFocusPolicy(Qt::StrongFocus);
    model_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each entry carries the model key as item data. refresh() selects the entry with findData on
    // the voice's model, and the activated handler reads the key back.
    for (const auto& m : DS_MODELS)
        addItem(model_, m.name, QString(m.key));
    mh->addWidget(model_);
    head->addWidget(modelBox);
    auto* buttons = new QWidget(headBox);
    auto* bh = new QHBoxLayout(buttons);
    bh->setContentsMargins(0, 0, 0, 0);
    hit_ = button("\u25b6 Hit", buttons);
    random_ = button("Randomize", buttons);
    reset_ = button("Reset voice", buttons);
    bh->addWidget(hit_);
    bh->addWidget(random_);
    bh->addWidget(reset_);
    head->addWidget(buttons);
    cv->addWidget(headBox);
    // Slider rows fill as many columns as the width holds, one on narrow windows.
    sliderBox_ = new QWidget(controls_);
    grid_ = new ModuleGrid(sliderBox_, SLIDER_COLUMN, 12);
    grid_->setInOrder(true);
    grid_->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(sliderBox_);
    v->addWidget(controls_);

    classic_ = new QWidget(this);
    auto* cl = new QHBoxLayout(classic_);
    cl->setContentsMargins(0, 0, 0, 0);
    classicNote_ = label(dstext::CLASSIC_NOTE, classic_);
    classicNote_->setWordWrap(true);
    classicNote_->setObjectName("svNote");
    copy_ = button("Make an editable copy", classic_);
    cl->addWidget(classicNote_, 1);
    cl->addWidget(copy_, 0, Qt::AlignTop);
    v->addWidget(classic_);

    auto* chokeBox = new QWidget(this);
    auto* ch = new QVBoxLayout(chokeBox);
    ch->setContentsMargins(0, 6, 0, 0);
    auto* chHead = label("Choke group", chokeBox);
    chHead->setObjectName("svGroupHead");
    ch->addWidget(chHead);
    auto* chRow = new QHBoxLayout;
    chokeVoice_ = new QLabel(chokeBox);
    choke_ = new QComboBox(chokeBox);
    choke_->setFocusPolicy(Qt::StrongFocus);
    // Item data 0 stands for no group and 1..4 for the groups; setChoke receives this number and
    // refresh() looks it up again with findData.
    addItem(choke_, "none", 0);
    for (int g = 1; g <= 4; ++g)
        addItem(choke_, QStringLiteral("group %1").arg(g), g);
    chRow->addWidget(chokeVoice_);
    chRow->addWidget(choke_);
    chRow->addStretch(1);
    ch->addLayout(chRow);
    auto* chNote = label(
        "Sounds in the same group cut each other off, like a hi-hat pedal or a muted cymbal.", chokeBox);
    chNote->setWordWrap(true);
    chNote->setObjectName("svNote");
    ch->addWidget(chNote);
    v->addWidget(chokeBox);

    // Order matters: change the state, tell the tab through kitChanged, then audition the new
    // model with a hit at velocity 0.95. A non-empty message from the state is shown first.
    connect(model_, &QComboBox::activated, this, [this](int i) {
        if (filling_) return;
        const std::string m = model_->itemData(i).toString().toStdString();
        const std::string msg = state_.chooseModel(state_.selected, m);
        if (!msg.empty()) hooks_.say(tx(q(msg)));
        hooks_.kitChanged();
        hooks_.hit(state_.selected, 0.95);
    });
    connect(hit_, &QPushButton::clicked, this, [this] { hooks_.hit(state_.selected, 0.95); });
    connect(random_, &QPushButton::clicked, this, [this] {
        // A fresh 64-bit seed from Qt's global generator on every press, so repeated presses give
        // different voices.
        Rng rng(QRandomGenerator::global()->generate64());
        const std::string msg = state_.randomize(state_.selected, rng);
        if (!msg.empty()) hooks_.say(tx(q(msg)));
        hooks_.kitChanged();
        hooks_.hit(state_.selected, 0.95);
    });
    connect(reset_, &QPushButton::clicked, this, [this] {
        const std::string msg = state_.resetVoice(state_.selected);
        if (!msg.empty()) hooks_.say(tx(q(msg)));
        hooks_.kitChanged();
        hooks_.hit(state_.selected, 0.95);
    });
    // Unlike the model, randomize and reset handlers, this one sends no hit after the copy.
    connect(copy_, &QPushButton::clicked, this, [this] {
        const std::string msg = state_.makeEditable();
        if (!msg.empty()) hooks_.say(tx(q(msg)));
        hooks_.kitChanged();
    });
    connect(choke_, &QComboBox::activated, this, [this](int i) {
        if (filling_) return;
        // Sampled before setChoke, because afterwards the state no longer shows whether the kit
        // was editable when the choice was made. Unlike the other handlers, say() is called even
        // when the message is empty.
        const bool wasEditable = state_.editable();
        const std::string msg = state_.setChoke(state_.selected, choke_->itemData(i).toInt());
        hooks_.kitChanged();
        // The choke message stands; the copy note belongs with it when a copy was made.
        hooks_.say(wasEditable ? tx(q(msg)) : tx(dstext::CLASSIC_COPY) + " " + tx(q(msg)));
    });
    refresh();
}

void DrumVoiceEditor::refresh() {
    // Held true for the whole method so the setCurrentIndex and setValue calls below are ignored
    // by the handlers and do not write back into the state through setParam.
    filling_ = true;
    const std::string key = state_.selected;
    const QString voiceName = tx(q(dsVoiceLabel(key)));
    voiceLabel_->setText(voiceName);
    chokeVoice_->setText(voiceName);
    const DrumVoice* v = state_.voice(key);
    // With no voice the controls are hidden, and any rows left from the previous voice stay hidden
    // with them.
    controls_->setVisible(v != nullptr);
    classic_->setVisible(!state_.editable());
    if (v) {
        model_->setCurrentIndex(model_->findData(q(v->m)));
        // Rows are rebuilt only when the model or the voice key differs from what is shown, or
        // when none exist yet. Otherwise the existing sliders are only moved to the new values.
        if (v->m != shownModel_ || key != shownKey_ || sliders_.empty()) rebuildSliders();
        for (size_t i = 0; i < params_.size(); ++i) {
            const DrumParamSpec* s = dsParamSpec(v->m, params_[i]);
            // A parameter absent from the voice's own map shows the model template's value.
            const double x =
                v->p.count(params_[i]) ? v->p.at(params_[i]) : dsModel(v->m)->templ.at(params_[i]);
            sliders_[i]->setValue(dsSliderPos(*s, x));
            readOuts_[i]->setText(q(dsValueText(*s, x)));
        }
    }
    // findData gives -1 for a group that has no entry, and std::max turns that into index 0,
    // "none".
    choke_->setCurrentIndex(std::max(0, choke_->findData(state_.chokeGroup(key))));
    filling_ = false;
}

// Empties and refills five parallel vectors that must stay index-aligned. Slot i of params_,
// sliders_, labels_ and readOuts_ belong to one row, and each slider's handler captures that same
// i. shownKey_ and shownModel_ record what was built, so refresh() can skip needless rebuilds.
void DrumVoiceEditor::rebuildSliders() {
    for (auto* w : rows_)
        delete w; // at once: the new rows take the same places
    rows_.clear();
    sliders_.clear();
    labels_.clear();
    readOuts_.clear();
    params_.clear();
    const DrumVoice* v = state_.voice(state_.selected);
    shownKey_ = state_.selected;
    // An empty model name when there is no voice makes the next refresh() with a voice rebuild.
    shownModel_ = v ? v->m : "";
    if (!v) return;
    const DrumModel* model = dsModel(v->m);
    // Labels and read-outs get one width per model so the sliders of a column line up.
    const QFontMetrics fm(font());
    int labelW = 0;
    // The widest label of this model; every row's label gets that width plus 4.
    for (const auto& s : model->params)
        labelW = std::max(labelW, fm.horizontalAdvance(tx(s.label)));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    const QFontMetrics mfm(mono);
    int outW = 0;
    for (const auto& s : model->params)
        for (double x = s.min;; x += std::max(s.step, (s.max - s.min) / 8)) {
            // Three decimals below 100 are the widest texts a value takes.
            const double probe = std::min(x, s.max);
            outW = std::max(outW, mfm.horizontalAdvance(q(dsValueText(s, probe))));
            outW = std::max(outW, mfm.horizontalAdvance(q(dsValueText(s, std::min(s.max, 99.999)))));
            if (probe >= s.max) break;
        }
    // 8 px of slack so the widest text is not clipped.
    outW += 8;
    int i = 0;
    for (const auto& s : model->params) {
        auto* row = new QWidget(sliderBox_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* l = label(s.label, row);
        l->setFixedWidth(labelW + 4);
        auto* sl = new ParamSlider(row);
        auto* out = new QLabel(row);
        out->setObjectName("svReadOut");
        out->setFixedWidth(outW);
        h->addWidget(l);
        h->addWidget(sl, 1);
        h->addWidget(out);
        grid_->addWidget(row);
        row->show();
        rows_.push_back(row);
        params_.push_back(s.key);
        labels_.push_back(l);
        sliders_.push_back(sl);
        readOuts_.push_back(out);
        // i is captured by value as the row index into params_ and readOuts_. The filling_ test
        // keeps refresh()'s setValue calls from writing back.
        connect(sl, &QSlider::valueChanged, this, [this, i](int pos) {
            if (!filling_) setParam(i, pos);
        });
        // The voice is auditioned once, on release, rather than on every value change during a
        // drag.
        connect(sl, &QSlider::sliderReleased, this, [this] { hooks_.hit(state_.selected, 0.95); });
        ++i;
    }
}

// Converts the slider position to a value through the parameter spec, stores it, and updates the
// row's read-out. The tab is told through kitChanged only when the working kit's name differs
// after the change, so a plain drag does not notify it.
void DrumVoiceEditor::setParam(int i, int pos) {
    const DrumVoice* v = state_.voice(state_.selected);
    if (!v) return;
    const std::string param = params_[static_cast<size_t>(i)];
    const DrumParamSpec* s = dsParamSpec(v->m, param);
    const double x = dsSliderValue(*s, pos);
    const std::string before = state_.workName();
    state_.setParam(state_.selected, param, x);
    readOuts_[static_cast<size_t>(i)]->setText(q(dsValueText(*s, x)));
    if (state_.workName() != before) hooks_.kitChanged();
}

QString DrumVoiceEditor::readOut(int i) const {
    return readOuts_[static_cast<size_t>(i)]->text();
}
QString DrumVoiceEditor::paramLabel(int i) const {
    return labels_[static_cast<size_t>(i)]->text();
}
QString DrumVoiceEditor::classicNote() const {
    // isVisibleTo checks visibility relative to this editor, so the answer is right even while the
    // editor itself is not shown; a hidden note gives an empty string.
    return classic_->isVisibleTo(this) ? classicNote_->text() : QString();
}

} // namespace sv::gui
