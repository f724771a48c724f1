#include "app/app_state.h"

app_state app{};
