// Filled in with the channel strip.
