#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addGroupVerbs(Catalog&)
{
}
