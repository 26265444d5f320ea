// Inputs of the text benchmark: a code sample per language (repeated with
// changing names into about 1 MB), chat messages of mixed markdown, and the
// hostile texts the parsers must take in linear time. Deterministic.

/** [our fence tag, the reference highlighter's language, a sample]; `N` is replaced by a counter. */
export const CODE_SAMPLES: readonly (readonly [string, string, string])[] = [
  [
    'ts',
    'typescript',
    `import { ref, type Ref } from 'vue'
export interface ItemN { id: string; count: number; tags?: readonly string[] }
/** Loads the items of one page. */
export async function loadItemsN(page: number, signal?: AbortSignal): Promise<ItemN[]> {
  const res = await fetch(\`/api/items?page=\${page}\`, { signal })
  if (!res.ok) throw new Error('load failed: ' + res.status) // keep the status
  const body = (await res.json()) as { items: ItemN[] }
  return body.items.filter((i) => i.count > 0x10 && i.tags?.includes("x") !== false)
}
export class StoreN<T extends { id: string }> {
  private readonly byId = new Map<string, T>()
  constructor(readonly name: string) {}
  put(item: T): void { this.byId.set(item.id, item) }
  get size(): number { return this.byId.size }
}
const total: Ref<number> = ref(0)
for (let k = 0; k < 1e3; k++) total.value += k % 7 === 0 ? 1.5 : -2
`,
  ],
  [
    'js',
    'javascript',
    `'use strict'
const express = require('express')
const appN = express()
/* middleware that logs every request */
appN.use((req, res, next) => {
  console.log(\`\${req.method} \${req.url}\`, Date.now())
  next()
})
appN.get('/users/:id', async function (req, res) {
  const user = await db.find({ id: Number(req.params.id) })
  if (user === null || user === undefined) return res.status(404).json({ error: "not found" })
  res.json({ ...user, seen: new Date().toISOString() })
})
export default function startN(port = 8080) { return appN.listen(port, () => void 0) }
`,
  ],
  [
    'json',
    'json',
    `{
  "name": "packageN",
  "version": "1.2.3",
  "private": true,
  "scripts": { "build": "vite build", "test": "vitest run" },
  "limits": [1, 2.5, -3e4, null, false],
  "nested": { "a": { "b": { "c": "deep \\"quoted\\" text" } } }
}
`,
  ],
  [
    'rust',
    'rust',
    `use std::collections::HashMap;
/// A cache of parsed documents.
pub struct CacheN { entries: HashMap<String, Vec<u8>>, limit: usize }
impl CacheN {
    pub fn new(limit: usize) -> Self { Self { entries: HashMap::new(), limit } }
    pub fn get(&self, key: &str) -> Option<&Vec<u8>> { self.entries.get(key) }
    pub fn insert(&mut self, key: String, value: Vec<u8>) -> Result<(), String> {
        if self.entries.len() >= self.limit { return Err(format!("full: {}", self.limit)); }
        // replace silently
        self.entries.insert(key, value);
        Ok(())
    }
}
fn main() { let mut c = CacheN::new(0x40); let _ = c.insert("a".to_string(), vec![1, 2, 3]); }
`,
  ],
  [
    'py',
    'python',
    `import asyncio
from dataclasses import dataclass

@dataclass
class TaskN:
    """A unit of work with a priority."""
    name: str
    priority: int = 0

async def run_allN(tasks: list[TaskN]) -> dict[str, int]:
    results = {}
    for t in sorted(tasks, key=lambda t: -t.priority):
        await asyncio.sleep(0.01)  # yield to the loop
        results[t.name] = len(t.name) * 2
    print(f"done {len(results)} tasks")
    return results

if __name__ == '__main__':
    asyncio.run(run_allN([TaskN("a", 1), TaskN('b')]))
`,
  ],
  [
    'go',
    'go',
    `package main

import (
	"fmt"
	"net/http"
)

// HandlerN answers with the request path.
func HandlerN(w http.ResponseWriter, r *http.Request) {
	defer r.Body.Close()
	if r.Method != "GET" {
		http.Error(w, "method", 405)
		return
	}
	fmt.Fprintf(w, \`path: %s\`, r.URL.Path)
}

func main() { go func() { _ = http.ListenAndServe(":8080", nil) }(); select {} }
`,
  ],
  [
    'java',
    'java',
    `package org.example;
import java.util.List;
/** Sums numbers. */
public final class SumN {
    private static final int LIMIT = 1_000;
    public static long sum(List<Integer> values) throws IllegalArgumentException {
        long total = 0L;
        for (Integer v : values) {
            if (v == null) throw new IllegalArgumentException("null value"); // reject
            total += v > LIMIT ? LIMIT : v;
        }
        return total;
    }
    @Override public String toString() { return "SumN(" + LIMIT + ')'; }
}
`,
  ],
  [
    'kotlin',
    'kotlin',
    `package demo
data class UserN(val id: Long, val name: String, val email: String? = null)
sealed class ResultN { object Loading : ResultN(); data class Ok(val users: List<UserN>) : ResultN() }
suspend fun loadN(api: Api): ResultN {
    val users = api.users().filter { it.email != null } // only reachable ones
    return when {
        users.isEmpty() -> ResultN.Loading
        else -> ResultN.Ok(users.sortedBy { it.name })
    }
}
`,
  ],
  [
    'swift',
    'swift',
    `import Foundation
struct PointN: Codable { var x: Double; var y: Double }
protocol ShapeN { func area() -> Double }
extension PointN {
    func distance(to other: PointN) -> Double {
        guard other.x != x || other.y != y else { return 0 }
        let dx = other.x - x, dy = other.y - y
        return (dx * dx + dy * dy).squareRoot() // euclidean
    }
}
let p = PointN(x: 1.5, y: -2); print("distance \\(p.distance(to: PointN(x: 0, y: 0)))")
`,
  ],
  [
    'c',
    'c',
    `#include <stdio.h>
#include <stdlib.h>
/* Reads numbers from stdin and prints their sum. */
typedef struct { size_t len; long *data; } vecN;
static int push(vecN *v, long x) {
    long *p = realloc(v->data, (v->len + 1) * sizeof(long));
    if (p == NULL) return -1;
    v->data = p; v->data[v->len++] = x;
    return 0;
}
int main(void) {
    vecN v = {0, NULL}; long x, sum = 0;
    while (scanf("%ld", &x) == 1) if (push(&v, x) != 0) return 1;
    for (size_t i = 0; i < v.len; i++) sum += v.data[i];
    printf("%ld\\n", sum); free(v.data); return 0;
}
`,
  ],
  [
    'cpp',
    'cpp',
    `#include <vector>
#include <string>
namespace app {
template <typename T>
class RingN {
public:
    explicit RingN(std::size_t n) : items_(n) {}
    void push(const T& v) { items_[head_++ % items_.size()] = v; }
    [[nodiscard]] constexpr std::size_t capacity() const noexcept { return items_.size(); }
private:
    std::vector<T> items_;
    std::size_t head_ = 0; // next slot
};
}  // namespace app
int main() { app::RingN<std::string> r{8}; r.push("x"); return r.capacity() == 8 ? 0 : 1; }
`,
  ],
  [
    'cs',
    'csharp',
    `using System;
using System.Threading.Tasks;
namespace Demo {
    /// <summary>Greets people.</summary>
    public sealed class GreeterN : IDisposable {
        private readonly string _prefix;
        public GreeterN(string prefix = "Hello") => _prefix = prefix;
        public async Task<string> GreetAsync(string name) {
            await Task.Delay(10);
            return $"{_prefix}, {name}!"; // interpolated
        }
        public void Dispose() { GC.SuppressFinalize(this); }
    }
}
`,
  ],
  [
    'php',
    'php',
    `<?php
declare(strict_types=1);
namespace App;
final class RepoN {
    public function __construct(private \\PDO $db) {}
    /** @return array<int, array<string, mixed>> */
    public function findAll(int $limit = 10): array {
        $stmt = $this->db->prepare('SELECT * FROM users LIMIT :l'); # comment
        $stmt->execute(['l' => $limit]);
        return $stmt->fetchAll() ?: [];
    }
}
echo "done\\n";
`,
  ],
  [
    'rb',
    'ruby',
    `require 'json'
# A tiny key-value store.
class StoreN
  attr_reader :data
  def initialize(path)
    @path = path
    @data = File.exist?(path) ? JSON.parse(File.read(path)) : {}
  end
  def put(key, value)
    @data[key.to_s] = value unless value.nil?
    File.write(@path, JSON.pretty_generate(@data))
  end
end
puts StoreN.new('/tmp/s.json').put(:a, 1)
`,
  ],
  [
    'dart',
    'dart',
    `import 'dart:async';
class CounterN {
  int _value = 0;
  final _controller = StreamController<int>.broadcast();
  Stream<int> get stream => _controller.stream;
  void increment({int by = 1}) {
    _value += by; // count up
    _controller.add(_value);
  }
  Future<void> dispose() async => _controller.close();
}
void main() { final c = CounterN(); c.stream.listen(print); c.increment(by: 2); }
`,
  ],
  [
    'scala',
    'scala',
    `object MainN {
  case class Order(id: Long, total: BigDecimal)
  def totals(orders: Seq[Order]): Map[Long, BigDecimal] =
    orders.groupBy(_.id).map { case (id, os) => id -> os.map(_.total).sum }
  def main(args: Array[String]): Unit = {
    val orders = List(Order(1, 9.5), Order(1, 0.5), Order(2, 3))
    println(s"totals: \${totals(orders)}") // print
  }
}
`,
  ],
  [
    'lua',
    'lua',
    `-- A queue with two stacks.
local QueueN = {}
QueueN.__index = QueueN
function QueueN.new() return setmetatable({ inbox = {}, outbox = {} }, QueueN) end
function QueueN:push(v) table.insert(self.inbox, v) end
function QueueN:pop()
  if #self.outbox == 0 then
    while #self.inbox > 0 do table.insert(self.outbox, table.remove(self.inbox)) end
  end
  return table.remove(self.outbox)
end
--[[ usage:
  local q = QueueN.new() ]]
return QueueN
`,
  ],
  [
    'sh',
    'bash',
    `#!/bin/sh
set -eu
# Back up a folder into a dated archive.
src=\${1:-$HOME/docs}
dest="/var/backups/docsN-$(date +%F).tar.gz"
if [ ! -d "$src" ]; then echo "no such folder: $src" >&2; exit 1; fi
tar -czf "$dest" -C "$src" . && echo "wrote $dest"
for f in /var/backups/*.tar.gz; do [ -f "$f" ] && ls -l "$f"; done
`,
  ],
  [
    'bash',
    'bash',
    `#!/usr/bin/env bash
set -euo pipefail
deployN() {
  local host=$1 tag=\${2:-latest}
  ssh "$host" "docker pull registry/app:$tag && docker compose up -d" || return 1
}
for h in web1 web2; do deployN "$h" "v1.2" & done; wait
case "\${ENV:-dev}" in prod) echo 'careful' ;; *) echo "env: $ENV" ;; esac
`,
  ],
  [
    'sql',
    'sql',
    `-- Monthly revenue per customer
SELECT c.id, c.name, date_trunc('month', o.created_at) AS month,
       SUM(o.total) AS revenue, COUNT(*) AS orders
FROM customers c
JOIN orders o ON o.customer_id = c.id
WHERE o.status = 'paid' AND o.created_at >= now() - interval '1 year'
GROUP BY c.id, c.name, month
HAVING SUM(o.total) > 100
ORDER BY revenue DESC
LIMIT 50 OFFSET 0; /* page N */
`,
  ],
  [
    'yaml',
    'yaml',
    `# Service N
version: "3.9"
services:
  web:
    image: nginx:1.25
    ports: ["80:80", '443:443']
    restart: unless-stopped
    environment:
      DEBUG: false
      WORKERS: 4
    healthcheck: { test: ["CMD", "curl", "-f", "http://localhost"], interval: 30s }
`,
  ],
  [
    'toml',
    'ini',
    `# Package N
[package]
name = "demo"
version = "0.1.0"
edition = "2021"
[dependencies]
serde = { version = "1.0", features = ["derive"] }
tokio = "1"
[profile.release]
lto = true
opt-level = 3
`,
  ],
  [
    'ini',
    'ini',
    `; settings N
[server]
host = 0.0.0.0
port = 8080
debug = no
# paths
[paths]
data = /var/lib/app
logs = "/var/log/app"
`,
  ],
  [
    'css',
    'css',
    `/* Card N */
.card {
  display: flex;
  padding: 12px 16px;
  margin: 0 auto;
  font-size: 0.875rem;
  color: var(--color-text);
  background: #fff !important;
  border-radius: 8px;
}
@media (max-width: 600px) { .card { flex-direction: column; gap: 4px; } }
.card:hover > .title::after { content: "→"; opacity: 0.6; }
`,
  ],
  [
    'dockerfile',
    'dockerfile',
    `# Build stage N
FROM node:20-bookworm AS build
WORKDIR /app
COPY package*.json ./
RUN npm ci --omit=dev
COPY . .
RUN npm run build
FROM nginx:1.25-alpine
COPY --from=build /app/dist /usr/share/nginx/html
EXPOSE 80
CMD ["nginx", "-g", "daemon off;"]
`,
  ],
  [
    'html',
    'xml',
    `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Page N</title></head>
<body>
  <!-- navigation -->
  <nav class="top" data-id="n1"><a href="/">Home</a> | <a href='/about'>About</a></nav>
  <main id="content"><p>Hello <b>world</b> &amp; friends.</p><img src="a.png" alt="A"/></main>
  <script src="/app.js" defer></script>
</body>
</html>
`,
  ],
  [
    'txt',
    'plaintext',
    `Release notes N
- fixed the crash on start when the folder was missing
- faster search (about 2x on large teams)
Known issues: none this time; thanks to everyone who reported problems.
`,
  ],
  [
    'md',
    'markdown',
    `# Notes N
Some **bold** text, some *italic* and a [link](https://example.com).
- one
- two with \`code\`
> a quote
---
1. first
2. second
`,
  ],
]

/** About `bytes` of code: each language in turn, in blocks of a few kilobytes as messages carry them. */
export function codeCorpus(bytes: number): { tag: string; ref: string; code: string }[] {
  const blocks: { tag: string; ref: string; code: string }[] = []
  let size = 0
  for (let n = 0; size < bytes; n++) {
    for (const [tag, ref, sample] of CODE_SAMPLES) {
      const code = Array.from({ length: 4 }, (_, k) => sample.replace(/(?<=[a-z])N\b/g, String(n * 4 + k))).join('\n')
      blocks.push({ tag, ref, code })
      size += code.length
    }
  }
  return blocks
}

const WORDS = 'the team meeting moved to friday please check the new build and tell me what breaks thanks'.split(' ')

/** Chat messages of mixed markdown: plain lines, links, inline code, code fences and md fences. */
export function chatMessages(count: number): string[] {
  const out: string[] = []
  for (let i = 0; i < count; i++) {
    const words = Array.from({ length: 6 + (i % 17) }, (_, k) => WORDS[(i * 7 + k * 3) % WORDS.length]).join(' ')
    switch (i % 6) {
      case 0:
        out.push(words)
        break
      case 1:
        out.push(`${words} see https://example.com/issues/${i}?tab=files, and www.example.org/docs (page ${i}).`)
        break
      case 2:
        out.push(`run \`npm ci\` then \`npm test -- --run ${i}\`; ${words}`)
        break
      case 3:
        out.push(`${words}\n\`\`\`ts\nconst x${i} = await load(${i})\nconsole.log(x${i}.items.length)\n\`\`\``)
        break
      case 4:
        out.push(
          `\`\`\`md\n## Plan for ${i}\n- **ship** the *fix* for [#${i}](https://example.com/${i})\n- review ~~old~~ notes\n` +
            `1. write tests\n2. merge\n> ${words}\n\`\`\``,
        )
        break
      default:
        out.push(`**${words}** _and_ more ${words} ${'😀'.repeat(i % 3)}`)
    }
  }
  return out
}

/** Hostile texts of about `size` characters. */
export const HOSTILE: Record<string, (size: number) => string> = {
  'one long line with a link': (n) => 'x'.repeat(n / 2) + ' https://a.b ' + 'x'.repeat(n / 2),
  'backticks only': (n) => '`'.repeat(n),
  'nested emphasis': (n) => '*_'.repeat(n / 4) + 'x' + '_*'.repeat(n / 4),
  'a run of stars': (n) => '*'.repeat(n),
  'unclosed brackets': (n) => '[('.repeat(n / 2),
  'openers without closers': (n) => '** _ ~~ ['.repeat(n / 9),
}
