// A stand-in for the desktop shell's page bridge in Vitest. Command handlers are
// registered per plugin (see the sibling files), so each area adds its own file.
import type { InvokeArgs, InvokeOptions, ShellBridge } from '../../src/services/shell'

export type CommandHandler = (args: InvokeArgs, options: InvokeOptions | undefined, bridge: FakeBridge) => unknown

export interface InvokeRecord {
  cmd: string
  args: InvokeArgs
}

export class FakeBridge implements ShellBridge {
  readonly label = 'main'
  readonly calls: InvokeRecord[] = []
  private readonly handlers = new Map<string, CommandHandler>()
  private readonly callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>()
  private readonly listeners = new Map<number, { event: string; callback: number }>()
  private nextId = 1

  constructor() {
    this.handle('plugin:event|listen', (args) => {
      const { event, handler } = args as { event: string; handler: number }
      const id = this.nextId++
      this.listeners.set(id, { event, callback: handler })
      return id
    })
    this.handle('plugin:event|unlisten', (args) => {
      this.listeners.delete((args as { eventId: number }).eventId)
      return null
    })
    this.handle('plugin:event|emit', (args) => {
      const { event, payload } = args as { event: string; payload: unknown }
      this.emit(event, payload)
      return null
    })
  }

  /** Adds or replaces the handler of one command. */
  handle(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler)
    return this
  }

  async invoke(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<unknown> {
    this.calls.push({ cmd, args })
    const handler = this.handlers.get(cmd)
    if (!handler) throw `command ${cmd} not found`
    try {
      return await handler(args, options, this)
    } catch (e) {
      // The real shell rejects with a text, never an Error object.
      throw e instanceof Error ? e.message : String(e)
    }
  }

  callback(fn: (payload: unknown) => void, once = false): number {
    const id = this.nextId++
    this.callbacks.set(id, { fn, once })
    return id
  }

  unregister(id: number): void {
    this.callbacks.delete(id)
  }

  /** Calls a registered callback (channels use this to stream messages). */
  call(id: number, payload: unknown): void {
    const cb = this.callbacks.get(id)
    if (!cb) return
    if (cb.once) this.callbacks.delete(id)
    cb.fn(payload)
  }

  /** Emits a shell event to the page's listeners. */
  emit(event: string, payload: unknown): void {
    for (const [id, l] of this.listeners) {
      if (l.event === event) this.call(l.callback, { event, id, payload })
    }
  }

  callsOf(cmd: string): InvokeArgs[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args)
  }
}

/** Installs a fresh fake bridge as `window.__ORVENDAL_SHELL__`; returns it and a remover. */
export function installFakeBridge(): { bridge: FakeBridge; uninstall: () => void } {
  const bridge = new FakeBridge()
  window.__ORVENDAL_SHELL__ = bridge
  return {
    bridge,
    uninstall: () => {
      delete window.__ORVENDAL_SHELL__
    },
  }
}
