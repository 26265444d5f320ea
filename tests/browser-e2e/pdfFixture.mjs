// A plain PDF of `pages` A4 pages, each saying "Page <n>" in a standard font,
// written by hand so tests and benchmarks need no PDF library.
export function makePdf(pages, { linesPerPage = 1 } = {}) {
  const objects = []
  const add = (body) => objects.push(body) // object number = index + 1
  add('<< /Type /Catalog /Pages 2 0 R >>')
  add('') // the page tree, filled in once the kids are known
  add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>')
  const kids = []
  for (let n = 1; n <= pages; n++) {
    let text = `BT /F1 36 Tf 72 740 Td (Page ${n}) Tj ET`
    for (let line = 1; line < linesPerPage; line++)
      text += `\nBT /F1 11 Tf 72 ${700 - line * 14} Td (Line ${line} of page ${n}: the quick brown fox jumps over the lazy dog.) Tj ET`
    add(`<< /Length ${Buffer.byteLength(text)} >>\nstream\n${text}\nendstream`)
    const contents = objects.length
    add(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contents} 0 R >>`,
    )
    kids.push(`${objects.length} 0 R`)
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`
  let out = '%PDF-1.4\n'
  const offsets = []
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out))
    out += `${i + 1} 0 obj\n${body}\nendobj\n`
  })
  const xref = Buffer.byteLength(out)
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
  return Buffer.from(out, 'latin1')
}
