// The page's XMLHttpRequest as the upload client drives it, answered by the test: a
// status and text, a network failure (the error event), or nothing yet ("hang"). An
// abort is the abort event, and an answer that comes after it is dropped.

export type XhrAnswer = { status: number; text?: string } | 'network-error' | 'hang'

export class FakeXhr {
  /** Every request sent, oldest first. */
  static sent: FakeXhr[] = []
  static answer: (xhr: FakeXhr) => XhrAnswer | Promise<XhrAnswer> = () => ({ status: 200, text: '' })

  method = ''
  url = ''
  headers: Record<string, string> = {}
  body: unknown
  status = 0
  responseText = ''
  aborted = false
  upload: { onprogress: ((e: ProgressEvent) => void) | null } = { onprogress: null }
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  onabort: (() => void) | null = null

  /** Starts over: no requests, every one answered 200. */
  static reset(): void {
    FakeXhr.sent = []
    FakeXhr.answer = () => ({ status: 200, text: '' })
  }

  open(method: string, url: string) {
    this.method = method
    this.url = url
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value
  }
  send(body: unknown) {
    this.body = body
    FakeXhr.sent.push(this)
    void Promise.resolve(FakeXhr.answer(this)).then((answer) => {
      if (this.aborted || answer === 'hang') return
      if (answer === 'network-error') return this.onerror?.()
      this.status = answer.status
      this.responseText = answer.text ?? ''
      this.onload?.()
    })
  }
  abort() {
    this.aborted = true
    queueMicrotask(() => this.onabort?.())
  }
}
