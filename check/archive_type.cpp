/*
 * Turns the first hit's format into an adapter type; later hits have no influence, and an empty
 * list gives other.
 */
#include "check/archive_type.h"

archive_type archive_type_of(const format_hit* hits, int count) {
    if (count == 0) return archive_type::other;
    switch (hits[0].format) {
        case archive_format::zip: return archive_type::zip;
        case archive_format::arj: return archive_type::arj;
        default: return archive_type::other;
    }
}
