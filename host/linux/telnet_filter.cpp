// Telnet input decoding, option negotiation and output escaping, byte by
// byte.
#include "host/linux/telnet_filter.h"

#include "host/pc_keys.h"

namespace {


using option_state = telnet_option_state;

bool door_does(uint8_t option) {
    return option == telnet_option_echo || option == telnet_option_suppress_go_ahead ||
           option == telnet_option_binary;
}

bool caller_may(uint8_t option) {
    return option == telnet_option_suppress_go_ahead || option == telnet_option_binary;
}

void answer(telnet_step* step, uint8_t verb, uint8_t option) {
    step->answer[0] = telnet_iac;
    step->answer[1] = verb;
    step->answer[2] = option;
    step->answer_length = telnet_answer_capacity;
}

// A request or an answer about one side of an option, by RFC 1143: a
// request is answered once, an answer to the door's own request is not
// answered again, and a state already in force is not confirmed, so two
// ends can never keep each other talking.
void negotiate(option_state* side, bool enable, bool acceptable, uint8_t yes_verb,
               uint8_t no_verb, uint8_t option, telnet_step* step) {
    if (enable) {
        switch (*side) {
            case option_state::no:
                if (acceptable) {
                    *side = option_state::yes;
                    answer(step, yes_verb, option);
                } else {
                    answer(step, no_verb, option);
                }
                break;
            case option_state::want_yes:
                *side = option_state::yes;
                break;
            case option_state::yes:
                break;
        }
        return;
    }
    switch (*side) {
        case option_state::yes:
            *side = option_state::no;
            answer(step, no_verb, option);
            break;
        case option_state::want_yes:  // the request was refused
            *side = option_state::no;
            break;
        case option_state::no:
            break;
    }
}

void option_byte(telnet_session* s, uint8_t option, telnet_step* step) {
    switch (s->verb) {
        case telnet_will:
        case telnet_wont:
            negotiate(&s->him[option], s->verb == telnet_will, caller_may(option), telnet_do,
                      telnet_dont, option, step);
            break;
        default:
            negotiate(&s->us[option], s->verb == telnet_do, door_does(option), telnet_will,
                      telnet_wont, option, step);
            break;
    }
}

// A byte in the data stream: CR goes through and makes a following NUL
// part of it (RFC 854 "CR NUL" is a bare carriage return).
void data_byte(telnet_session* s, uint8_t in, telnet_step* step) {
    if (in == telnet_iac) {
        s->state = telnet_state::command;
        return;
    }
    s->state = in == c0_cr ? telnet_state::after_cr : telnet_state::data;
    step->data = true;
    step->door_byte = in;
}

// The byte after IAC: an escaped 255, a negotiation, a subnegotiation or a
// two-byte command (NOP, GA, AYT, ...), none of which the door sees.
void command_byte(telnet_session* s, uint8_t in, telnet_step* step) {
    if (in == telnet_iac) {
        s->state = telnet_state::data;
        step->data = true;
        step->door_byte = telnet_iac;
        return;
    }
    if (in >= telnet_will) {
        s->state = telnet_state::option;
        s->verb = in;
    } else if (in == telnet_sb) {
        s->state = telnet_state::subnegotiation;
        s->subnegotiation_bytes = 0;
    } else {
        s->state = telnet_state::data;
    }
}

// A byte inside IAC SB ... IAC SE: the parameters are of no use to the
// door; only the end, or the limit, matters.
void subnegotiation_byte(telnet_session* s, uint8_t in, telnet_step* step) {
    ++s->subnegotiation_bytes;
    if (s->state == telnet_state::subnegotiation) {
        if (in == telnet_iac) s->state = telnet_state::subnegotiation_iac;
    } else if (in == telnet_se) {
        s->state = telnet_state::data;
        return;
    } else if (in == telnet_iac) {  // an escaped 255 inside the parameters
        s->state = telnet_state::subnegotiation;
    } else {
        // A command inside a subnegotiation means the peer never closed
        // it; taking the command keeps the rest of the input from being
        // swallowed as parameters.
        command_byte(s, in, step);
        return;
    }
    if (s->subnegotiation_bytes >= telnet_subnegotiation_limit) s->state = telnet_state::data;
}

}  // namespace

void telnet_offer(telnet_session* s, uint8_t out[telnet_offer_length]) {
    const uint8_t offer[telnet_offer_length] = {
        telnet_iac, telnet_will, telnet_option_echo,
        telnet_iac, telnet_will, telnet_option_suppress_go_ahead,
        telnet_iac, telnet_do,   telnet_option_suppress_go_ahead,
    };
    for (int i = 0; i < telnet_offer_length; ++i) out[i] = offer[i];
    s->us[telnet_option_echo] = option_state::want_yes;
    s->us[telnet_option_suppress_go_ahead] = option_state::want_yes;
    s->him[telnet_option_suppress_go_ahead] = option_state::want_yes;
}

telnet_step telnet_filter_input(telnet_session* s, uint8_t in) {
    telnet_step step{};
    switch (s->state) {
        case telnet_state::data:
            data_byte(s, in, &step);
            break;
        case telnet_state::after_cr:
            if (in == c0_nul)
                s->state = telnet_state::data;
            else
                data_byte(s, in, &step);
            break;
        case telnet_state::command:
            command_byte(s, in, &step);
            break;
        case telnet_state::option:
            s->state = telnet_state::data;
            option_byte(s, in, &step);
            break;
        case telnet_state::subnegotiation:
        case telnet_state::subnegotiation_iac:
            subnegotiation_byte(s, in, &step);
            break;
    }
    return step;
}

int telnet_filter_output(uint8_t door_byte, uint8_t wire[telnet_output_capacity]) {
    wire[0] = door_byte;
    if (door_byte != telnet_iac) return 1;
    wire[1] = telnet_iac;
    return 2;
}
