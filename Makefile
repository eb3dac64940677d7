# Thin wrapper over the scripts; the README's two commands need nothing but bash.
.PHONY: deps build run test e2e dev format

deps:
	scripts/install-deps
build: deps
	scripts/build
run:
	scripts/run
test:
	scripts/test
e2e: build
	scripts/e2e
dev:
	scripts/dev
format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
	npm run format
