# The two commands of the README, plus the benchmarks and the development build.
# The work is in scripts/.
.PHONY: run test bench dev bootstrap build clean

run:
	@bash scripts/run

test:
	@bash scripts/test

bench:
	@bash scripts/bench

dev:
	@bash scripts/dev

bootstrap:
	@bash scripts/bootstrap

build:
	@bash scripts/build release

clean:
	rm -rf build dist
