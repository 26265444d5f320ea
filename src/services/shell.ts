// The one module that talks to the desktop shell's page bridge. Everything native
// the page does (SQL, files, notifications, window state) goes through here, so
// tests replace a single global (tests/fake-bridge) instead of many call sites.

/** Arguments of a command: named JSON values, or a raw body for large binary payloads. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer

export interface InvokeOptions {
  /** Sent beside a raw body (the JSON arguments of a binary call). */
  headers?: Record<string, string>
}

/** What the shell injects at document start as `window.__ORVENDAL_SHELL__` (frozen). */
export interface ShellBridge {
  /** Runs a command; resolves with its JSON answer (or an ArrayBuffer for binary answers), rejects with the shell's error text. */
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>
  /** Registers a page function the shell may call (events, channels); returns its id. */
  callback(fn: (payload: unknown) => void, once?: boolean): number
  unregister(id: number): void
  /** Label of the window the page runs in ("main"). */
  readonly label: string
}

declare global {
  interface Window {
    __ORVENDAL_SHELL__?: ShellBridge
  }
}

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORVENDAL_SHELL__
}

/** True when the page runs inside the desktop shell. */
export function hasShellBridge(): boolean {
  return bridge() !== undefined
}

export class ShellUnavailableError extends Error {
  constructor(cmd: string) {
    super(`desktop shell unavailable for ${cmd}`)
    this.name = 'ShellUnavailableError'
  }
}

/** Invokes a shell command ("plugin:<name>|<command>" or an own command such as "notify_message"). */
export async function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const b = bridge()
  if (!b) throw new ShellUnavailableError(cmd)
  try {
    return (await b.invoke(cmd, args ?? {}, options)) as T
  } catch (e) {
    // The shell rejects with a plain text; give callers a real Error with that text.
    throw e instanceof Error ? e : new Error(String(e))
  }
}

/** The payload the shell hands to an event listener. */
export interface ShellEvent<T> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => Promise<void>

/** Listens to a shell event (for example "notification-clicked"); resolves with a function that stops listening. */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge()
  if (!b) throw new ShellUnavailableError('plugin:event|listen')
  const callbackId = b.callback((raw) => handler(raw as ShellEvent<T>))
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId })
  } catch (e) {
    b.unregister(callbackId)
    throw e
  }
  return async () => {
    b.unregister(callbackId)
    await invoke('plugin:event|unlisten', { event, eventId })
  }
}

/**
 * A stream of messages from the shell to the page (download progress and the like).
 * Pass it as a command argument; the shell serialises it as `{ "__channel": id }`.
 */
export class Channel<T = unknown> {
  readonly id: number
  onmessage: (message: T) => void

  constructor(onmessage: (message: T) => void = () => {}) {
    const b = bridge()
    if (!b) throw new ShellUnavailableError('channel')
    this.onmessage = onmessage
    this.id = b.callback((raw) => this.onmessage(raw as T))
  }

  close(): void {
    bridge()?.unregister(this.id)
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id }
  }
}
