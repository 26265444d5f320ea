// What sending needs from outside the store: the sound of a confirmed send.

/** The confirmed-send sound plays only in the mobile runtime; the desktop client has none. */
export function playOutgoingMessageSound(): void {}
