#include "app/app_state.h"

#include "app/kept_test.h"
#include "app/work_directory.h"

app_state app{};

void app_reset() {
    app = app_state{};
    work_directory_reset();
    kept_test_reset();
}
