#include "uisvr/tsvrruntimeui.h"

void TSvrRuntimeUI::addContactSearchVerbs(Catalog&)
{
}
