// The instrument lists: "Live", "Built-in", "Factory · …" and "Your patches", rebuilt on every
// library change.
#pragma once

#include "core/store/instruments.hpp"

#include <QComboBox>
#include <functional>
#include <vector>

namespace sv::gui {

// The factory preset categories, supplied by the synth once it exists (none until then).
void setPresetCategories(std::function<std::vector<PresetCategory>()> fn);
std::vector<PresetCategory> presetCategories();

class InstSelect final : public QComboBox {
    Q_OBJECT
public:
    InstSelect(Library& lib, std::vector<InstOption> extras = {}, QWidget* parent = nullptr);
    ~InstSelect() override;

    std::string value() const;
    // Selects the value, or its fallback when it is no longer offered.
    void setValue(const std::string& v);
    void rebuild();

signals:
    // The user picked another instrument.
    void picked(const QString& value);

private:
    Library& lib_;
    std::vector<InstOption> extras_;
    uint64_t listener_ = 0;
    std::string wanted_;
};

} // namespace sv::gui
