/*
 * Defines the shared app record and resets it together with the state other modules keep.
 */
#include "app/app_state.h"

#include "app/kept_test.h"
#include "app/test_record.h"
#include "app/work_directory.h"
#include "chain/settings.h"

app_state app{};

void app_reset() {
    app = app_state{};
    work_directory_reset();
    kept_test_reset();
    test_record_reset();
    settings_forget();
}
