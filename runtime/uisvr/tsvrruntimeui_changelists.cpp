#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addChangeListVerbs(Catalog&)
{
}
