// The table every benchmark prints: a figure's name, ours, the reference measured in
// the same run, and their ratio, in fixed columns.

export interface Columns {
  /** Widths of the name, ours and reference columns (the ratio takes 8). */
  widths: [name: number, ours: number, reference: number]
  /** Headings of the ours and reference columns. */
  headings?: [ours: string, reference: string]
  /** Decimals of ours and the reference. */
  digits?: number
}

export class FigureTable {
  readonly lines: string[] = []
  private readonly widths: [number, number, number]
  private readonly headings: [string, string]
  private readonly digits: number

  constructor({ widths, headings = ['ours', 'reference'], digits = 2 }: Columns) {
    this.widths = widths
    this.headings = headings
    this.digits = digits
  }

  /** The heading line. */
  get header(): string {
    const [name, ours, reference] = this.widths
    return (
      'figure'.padEnd(name) +
      this.headings[0].padStart(ours) +
      this.headings[1].padStart(reference) +
      'ratio'.padStart(8)
    )
  }

  /** One figure's line, with its unit after the ratio where one is given. */
  format(name: string, ours: number, reference: number, unit?: string): string {
    const [w, o, r] = this.widths
    const line =
      name.padEnd(w) +
      ours.toFixed(this.digits).padStart(o) +
      reference.toFixed(this.digits).padStart(r) +
      (ours / reference).toFixed(2).padStart(8)
    return unit === undefined ? line : `${line}  ${unit}`
  }

  /** Adds a figure's line to the table. */
  row(name: string, ours: number, reference: number, unit?: string): void {
    this.lines.push(this.format(name, ours, reference, unit))
  }

  /** The heading and every line added. */
  toString(): string {
    return [this.header, ...this.lines].join('\n')
  }
}

/** The fastest of several runs: on a shared machine the others carry other work's noise. */
export const best = (times: number[]): number => Math.min(...times)

export function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

/** Keeps the page's own log lines out of the printed figures. */
export function quietConsole(): void {
  console.warn = () => {}
  console.info = () => {}
}
