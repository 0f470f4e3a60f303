"""The attacks of attack_figures.py, one module per concern, each with the
rows it adds to the table (`attacks(options)`) and, where it has any, its
own options (`add_options(parser)`); `target` is what they share."""
