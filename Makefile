# The two commands of the README, plus the benchmarks. The work is in scripts/.
.PHONY: run test bench bootstrap build clean

run:
	@bash scripts/run

test:
	@bash scripts/test

bench:
	@bash scripts/bench

bootstrap:
	@bash scripts/bootstrap

build:
	@bash scripts/build release

clean:
	rm -rf build dist
