#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addUpgradeVerbs(Catalog&)
{
}
