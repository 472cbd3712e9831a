// What every transport sets on a client's socket once it is accepted.
#pragma once

// Replies go out at once, not held for more; a peer that vanished (cable pulled, machine off)
// is found by keepalive probes after a minute of silence, or by unacknowledged replies after
// two, so its slot is free again.
void SetClientSocketOptions(int socket);
