/*
 * Builds one panel widget per alternative of Panel by expanding an index sequence, so the array
 * follows the variant's order.
 */
#include "gui/panels/CommandPanels.h"

#include <type_traits>

namespace lindquay {

namespace {

template <class W> W* makePanel(Dialogs& dialogs)
{
    // Chosen at compile time: a panel not constructible from Dialogs& is default-constructed.
    if constexpr (std::is_constructible_v<W, Dialogs&>)
        return new W(dialogs);
    else
        return new W;
}

template <std::size_t... I> CommandPanels makeAll(Dialogs& dialogs, std::index_sequence<I...>)
{
    return {makePanel<typename PanelWidgetOf<std::variant_alternative_t<I, Panel>>::type>(dialogs)...};
}

} // namespace

CommandPanels makeCommandPanels(Dialogs& dialogs)
{
    return makeAll(dialogs, std::make_index_sequence<kCommandCount>());
}

} // namespace lindquay
