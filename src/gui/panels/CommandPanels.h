#pragma once

#include "gui/panels/CommandPanel.h"
#include "gui/panels/ConvertPanelWidget.h"
#include "gui/panels/DeletePanelWidget.h"
#include "gui/panels/DistinctPanelWidget.h"
#include "gui/panels/FindPanelWidget.h"
#include "gui/panels/HeadTailPanelWidget.h"
#include "gui/panels/MergePanelWidget.h"
#include "gui/panels/ReplacePanelWidget.h"
#include "gui/panels/SortPanelWidget.h"
#include "gui/panels/SplitPanelWidget.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace lindquay {

class Dialogs;

// One command per alternative of Panel, in its order: the command column, the panels and the stored
// "Command" index all follow it.
inline constexpr std::size_t kCommandCount = std::variant_size_v<Panel>;

// The panel class that shows each alternative of Panel.
template <class P> struct PanelWidgetOf;
template <> struct PanelWidgetOf<SplitPanel>
{
    using type = SplitPanelWidget;
};
template <> struct PanelWidgetOf<MergePanel>
{
    using type = MergePanelWidget;
};
template <> struct PanelWidgetOf<DeletePanel>
{
    using type = DeletePanelWidget;
};
template <> struct PanelWidgetOf<FindPanel>
{
    using type = FindPanelWidget;
};
template <> struct PanelWidgetOf<DistinctPanel>
{
    using type = DistinctPanelWidget;
};
template <> struct PanelWidgetOf<SortPanel>
{
    using type = SortPanelWidget;
};
template <> struct PanelWidgetOf<HeadTailPanel>
{
    using type = HeadTailPanelWidget;
};
template <> struct PanelWidgetOf<ReplacePanel>
{
    using type = ReplacePanelWidget;
};
template <> struct PanelWidgetOf<ConvertPanel>
{
    using type = ConvertPanelWidget;
};

// The position of an alternative in Panel, which is its command's index.
template <class P, std::size_t I = 0> constexpr std::size_t panelIndex()
{
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Panel>, P>)
        return I;
    else
        return panelIndex<P, I + 1>();
}

using CommandPanels = std::array<CommandPanel*, kCommandCount>;

// Builds every command's panel, in the order of Panel.
CommandPanels makeCommandPanels(Dialogs& dialogs);

} // namespace lindquay
